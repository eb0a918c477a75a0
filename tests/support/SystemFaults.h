// One entry of the system's seam (sys/System.h) replaced for a while, to make a call fail where
// a unit test wants it to: the Nth call of it from then on fails with a given error number, or
// every call from the Nth on, and every call is counted. The system's own entry goes back when
// the object goes. Tests run one at a time in their process, so the replacement's state is
// plain static data, one set for each entry.
#pragma once

#include <sys/statfs.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

#include "sys/System.h"

namespace testsupport {

// What a replaced entry does with each call it is given: the system's call, or a failure.
template <auto kEntry, typename Function = std::remove_cvref_t<decltype(sys::CallTable{}.*kEntry)>>
struct Replaced;

template <auto kEntry, typename Result, typename... Args>
struct Replaced<kEntry, Result (*)(Args...)> {
    using Function = Result (*)(Args...);
    using Returns = Result;
    static inline Function system = nullptr;  // the entry as it was
    static inline int calls = 0;
    static inline int fail_at = 0;  // the call that fails, counted from 1; 0: none
    static inline int error = 0;
    static inline bool from_then_on = false;
    // When set, asked of each call first: what it returns stands, and the call is not made.
    static inline std::function<std::optional<Result>(Args...)> instead;

    static Result Call(Args... args) {
        ++calls;
        if (fail_at != 0 && (calls == fail_at || (from_then_on && calls > fail_at))) {
            errno = error;
            if constexpr (std::is_pointer_v<Result>) {
                return nullptr;
            } else {
                return static_cast<Result>(-1);
            }
        }
        if (instead) {
            if (std::optional<Result> result = instead(args...)) return *result;
        }
        return system(args...);
    }
};

// A replacement while it lives; what tests hold, whichever entry it replaced.
class SystemFault {
  public:
    SystemFault() = default;
    SystemFault(const SystemFault&) = delete;
    SystemFault& operator=(const SystemFault&) = delete;
    virtual ~SystemFault() = default;
    // How many calls the entry was given since it was replaced.
    virtual int calls() const = 0;
};

template <auto kEntry>
class FaultAt : public SystemFault {
    using State = Replaced<kEntry>;

  public:
    // Call number `at` (from 1; 0 for none) fails with `error`, and with `from_then_on` every
    // call after it too.
    explicit FaultAt(int at = 0, int error = EIO, bool from_then_on = false) {
        State::system = sys::Calls().*kEntry;
        State::calls = 0;
        State::fail_at = at;
        State::error = error;
        State::from_then_on = from_then_on;
        State::instead = {};
        sys::Calls().*kEntry = &State::Call;
    }
    // Each call is first given to `instead`, whose answer stands when it gives one.
    template <typename Instead>
    static std::unique_ptr<FaultAt> Doing(Instead instead) {
        auto fault = std::make_unique<FaultAt>();
        State::instead = std::move(instead);
        return fault;
    }
    ~FaultAt() override {
        sys::Calls().*kEntry = State::system;
        State::instead = {};
    }
    int calls() const override { return State::calls; }
    // The system's own call, for a replacement that changes what it returns.
    static auto System() { return State::system; }
};

// A FaultAt of the entry, made by a table of cases that names entries as values.
using FaultMaker = std::function<std::unique_ptr<SystemFault>(int at, int error)>;
template <auto kEntry>
FaultMaker MakeFault() {
    return [](int at, int error) { return std::make_unique<FaultAt<kEntry>>(at, error); };
}

// Every folder as a network or FUSE mount shows it, while the object lives: stat and fstat give
// a device of its own (major 0), and fstatfs the file system type `type` (SMB's by default).
class NetworkMount {
  public:
    static constexpr unsigned long kSmb = 0xFF534D42;

    explicit NetworkMount(unsigned long type = kSmb)
        : stat_(FaultAt<&sys::CallTable::stat>::Doing([](const char* path, struct stat* info) {
              const int looked = FaultAt<&sys::CallTable::stat>::System()(path, info);
              info->st_dev = kDevice;
              return std::optional<int>(looked);
          })),
          fstat_(FaultAt<&sys::CallTable::fstat>::Doing([](int fd, struct stat* info) {
              const int looked = FaultAt<&sys::CallTable::fstat>::System()(fd, info);
              info->st_dev = kDevice;
              return std::optional<int>(looked);
          })),
          fstatfs_(FaultAt<&sys::CallTable::fstatfs>::Doing([type](int, struct statfs* info) {
              *info = {};
              info->f_type = static_cast<decltype(info->f_type)>(type);
              return std::optional<int>(0);
          })) {}

  private:
    static inline const dev_t kDevice = makedev(0, 61);

    std::unique_ptr<FaultAt<&sys::CallTable::stat>> stat_;
    std::unique_ptr<FaultAt<&sys::CallTable::fstat>> fstat_;
    std::unique_ptr<FaultAt<&sys::CallTable::fstatfs>> fstatfs_;
};

}  // namespace testsupport
