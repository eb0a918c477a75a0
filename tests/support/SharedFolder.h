// A school's shared folder on this machine: a server of its own (Samba, or OpenSSH's sshd) in a
// network namespace of its own, and its share mounted twice through FUSE (smbnetfs, or sshfs),
// as two computers would mount it. Every name is this run's own (the namespace, the folders),
// since other test runs use the machine at the same time, and everything goes when the object
// does. Root, /dev/fuse and the programs are needed; where any is missing, Start says why, for
// the test to be skipped.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/RunProgram.h"
#include "tests/support/TestFiles.h"

namespace testsupport {

enum class ShareKind { kSmb, kSshfs };

inline const char* ShareName(ShareKind kind) {
    return kind == ShareKind::kSmb ? "Samba through smbnetfs" : "sshd through sshfs";
}

class SharedFolder {
  public:
    SharedFolder(const SharedFolder&) = delete;
    SharedFolder& operator=(const SharedFolder&) = delete;
    ~SharedFolder() { Stop(); }

    // Starts the server and mounts its share twice. `login` is the user the files are made as
    // on the server, for sshd (Samba's share makes them as root): "root", or a plain user such
    // as "nobody", whose server refuses what only root may do. nullptr with `why_not` said when
    // the machine cannot.
    static std::unique_ptr<SharedFolder> Start(ShareKind kind, std::string& why_not,
                                               const std::string& login = "root") {
        if (::geteuid() != 0) {
            why_not = "a server in a network namespace of its own needs root";
            return nullptr;
        }
        if (::access("/dev/fuse", R_OK | W_OK) != 0) {
            why_not = "no /dev/fuse";
            return nullptr;
        }
        const std::vector<std::string> needed =
            kind == ShareKind::kSmb
                ? std::vector<std::string>{"/usr/sbin/smbd", "/usr/bin/smbnetfs", "/usr/sbin/ip",
                                           "/usr/bin/nsenter", "/usr/bin/fusermount3"}
                : std::vector<std::string>{"/usr/sbin/sshd",      "/usr/bin/sshfs",
                                           "/usr/bin/ssh-keygen", "/usr/sbin/ip",
                                           "/usr/bin/nsenter",    "/usr/bin/fusermount3"};
        for (const std::string& program : needed) {
            if (::access(program.c_str(), X_OK) != 0) {
                why_not = program + " is not installed";
                return nullptr;
            }
        }
        std::unique_ptr<SharedFolder> folder(new SharedFolder(kind, login));
        if (!folder->Begin(why_not)) return nullptr;
        return folder;
    }

    ShareKind kind() const { return kind_; }
    // The share as mount 0 or 1 shows it: two computers' view of one folder.
    const std::filesystem::path& mount(int n) const { return mounts_[n].share; }
    // The folder itself, on the server's side.
    const std::filesystem::path& served() const { return served_; }

  private:
    struct Mount {
        std::filesystem::path point;  // where FUSE mounts it
        std::filesystem::path share;  // the share's folder in it
    };

    SharedFolder(ShareKind kind, std::string login)
        : kind_(kind), login_(std::move(login)), dir_("scoredex-share") {
        static std::atomic<int> count{0};
        namespace_ = "scoredex-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
    }

    // Runs `command` through the shell, its output to the log; true when it exits 0.
    bool Shell(const std::string& command, std::string& why_not, int seconds = 20) const {
        RunOptions options;
        options.args = {"-c", command + " >>'" + (root() / "log").string() + "' 2>&1"};
        options.timeout = std::chrono::seconds(seconds);
        const RunResult result = RunProgram("/bin/sh", options);
        if (result.status == 0) return true;
        std::ifstream log(root() / "log");
        std::stringstream text;
        text << log.rdbuf();
        why_not = "'" + command + "' exited with " + std::to_string(result.status) + ": " +
                  text.str() + result.err;
        return false;
    }

    const std::filesystem::path& root() const { return dir_.path(); }
    std::string InNamespace() const { return "/usr/sbin/ip netns exec " + namespace_ + " "; }
    std::string OnItsNetwork() const {
        return "/usr/bin/nsenter --net=/run/netns/" + namespace_ + " ";
    }

    bool Begin(std::string& why_not) {
        if (!dir_.ok()) {
            why_not = dir_.error();
            return false;
        }
        // The server's folder is reached by a plain user through the search bits above it.
        ::chmod(root().c_str(), 0755);
        served_ = root() / "served";
        std::filesystem::create_directories(served_);
        for (int n = 0; n < 2; ++n) {
            mounts_[n].point = root() / ("computer" + std::to_string(n + 1));
            std::filesystem::create_directories(mounts_[n].point);
        }
        if (!StartWatcher(why_not)) return false;
        if (!Shell("/usr/sbin/ip netns add " + namespace_, why_not)) return false;
        if (!Shell(InNamespace() + "/usr/sbin/ip link set lo up", why_not)) return false;
        return kind_ == ShareKind::kSmb ? BeginSmb(why_not) : BeginSsh(why_not);
    }

    // A shell of its own session that undoes all of this once this process lets go of its
    // pipe, which it does at Stop or, killed, when it ends: the mounts, every process in the
    // namespace (all of them this run's: the server, its children, the FUSE clients), the
    // namespace, the folder.
    bool StartWatcher(std::string& why_not) {
        std::string mounts;
        for (const Mount& m : mounts_) mounts += " '" + m.point.string() + "'";
        const std::string script =
            "read -r _; for m in" + mounts +
            "; do /usr/bin/fusermount3 -u -z \"$m\" 2>/dev/null; done; "
            "for p in $(/usr/sbin/ip netns pids " +
            namespace_ + " 2>/dev/null); do kill -9 \"$p\"; done; /usr/sbin/ip netns del " +
            namespace_ + " 2>/dev/null; rm -rf '" + root().string() + "'";
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            why_not = std::string("pipe: ") + std::strerror(errno);
            return false;
        }
        const pid_t pid = ::fork();
        if (pid < 0) {
            why_not = std::string("fork: ") + std::strerror(errno);
            ::close(ends[0]);
            ::close(ends[1]);
            return false;
        }
        if (pid == 0) {
            (void)::setsid();  // not killed with the test's process group
            (void)::dup2(ends[0], 0);
            const int null = ::open("/dev/null", O_WRONLY);
            (void)::dup2(null, 1);
            (void)::dup2(null, 2);
            ::execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(ends[0]);
        watcher_ = pid;
        watcher_pipe_ = ends[1];
        return true;
    }

    // Waits, a bounded number of looks, until a file can be made and removed through `m`: a
    // client still connecting fails its first calls (smbnetfs with EIO).
    bool WaitForShare(const Mount& m, std::string& why_not) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        const std::filesystem::path probe = m.share / ".probe";
        for (;;) {
            const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            if (fd >= 0) {
                ::close(fd);
                if (::unlink(probe.c_str()) == 0) return true;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                why_not = m.share.string() + " never showed the share";
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    bool BeginSmb(std::string& why_not) {
        const std::filesystem::path r = root();
        for (const char* sub : {"private", "lock", "state", "cache", "pid", "client/.smb"}) {
            std::filesystem::create_directories(r / sub);
        }
        std::ofstream(r / "smb.conf")
            << "[global]\n"
               "  server role = standalone server\n"
               "  map to guest = Bad User\n"
               "  private dir = "
            << (r / "private").string() << "\n  lock directory = " << (r / "lock").string()
            << "\n  state directory = " << (r / "state").string()
            << "\n  cache directory = " << (r / "cache").string()
            << "\n  pid directory = " << (r / "pid").string()
            << "\n  log file = " << (r / "smbd.log").string()
            << "\n  disable netbios = yes\n"
               "  smb ports = 445\n"
               "  load printers = no\n"
               "  printcap name = /dev/null\n"
               "  disable spoolss = yes\n"
               "  server min protocol = SMB2\n"
               "[class]\n"
               "  path = "
            << served_.string()
            << "\n  read only = no\n"
               "  guest ok = yes\n"
               "  force user = root\n";
        if (!Shell(InNamespace() + "/usr/sbin/smbd -D --configfile='" + (r / "smb.conf").string() +
                       "'",
                   why_not)) {
            return false;
        }
        server_pid_file_ = r / "pid" / "smbd.pid";
        std::ofstream(r / "client/.smb/smb.conf") << "[global]\n"
                                                     "  client min protocol = SMB2\n"
                                                     "  disable netbios = yes\n";
        const std::filesystem::path config = r / "client/.smb/smbnetfs.conf";
        std::ofstream(config) << "smb_query_browsers false\n"
                                 "auth \"guest\" \"\"\n"
                                 "host 127.0.0.1 visible=true\n";
        ::chmod(config.c_str(), 0600);  // smbnetfs takes no auth from a file others may read
        for (Mount& m : mounts_) {
            m.share = m.point / "127.0.0.1" / "class";
            if (!Shell("HOME='" + (r / "client").string() + "' " + OnItsNetwork() +
                           "/usr/bin/smbnetfs '" + m.point.string() + "' -o config='" +
                           config.string() + "'",
                       why_not)) {
                return false;
            }
            if (!WaitForShare(m, why_not)) return false;
        }
        return true;
    }

    bool BeginSsh(std::string& why_not) {
        const std::filesystem::path r = root();
        const std::filesystem::path keys = r / "ssh";
        std::filesystem::create_directories(keys);
        // sshd's privilege separation needs its folder, as the package's service makes it.
        std::filesystem::create_directories("/run/sshd");
        if (!Shell("/usr/bin/ssh-keygen -q -t ed25519 -N '' -f '" + (keys / "host").string() +
                       "' && /usr/bin/ssh-keygen -q -t ed25519 -N '' -f '" +
                       (keys / "user").string() + "' && cp '" + (keys / "user.pub").string() +
                       "' '" + (keys / "authorized").string() + "' && chmod 644 '" +
                       (keys / "authorized").string() + "'",
                   why_not)) {
            return false;
        }
        ::chmod(keys.c_str(), 0755);
        if (login_ != "root") {
            // The plain user may write in the folder, as a teacher's account on a school's
            // server may.
            if (!Shell("chown '" + login_ + "' '" + served_.string() + "'", why_not)) return false;
        }
        server_pid_file_ = r / "sshd.pid";
        std::ofstream(keys / "sshd_config")
            << "Port 22\nListenAddress 127.0.0.1\nHostKey " << (keys / "host").string()
            << "\nAuthorizedKeysFile " << (keys / "authorized").string()
            << "\nPermitRootLogin prohibit-password\nPasswordAuthentication no\n"
               "KbdInteractiveAuthentication no\nUsePAM no\nStrictModes no\nPidFile "
            << server_pid_file_.string() << "\nForceCommand internal-sftp\n"
            << "Subsystem sftp internal-sftp\n";
        // Without -D sshd goes to the background once it listens.
        if (!Shell(InNamespace() + "/usr/sbin/sshd -f '" + (keys / "sshd_config").string() + "'",
                   why_not)) {
            return false;
        }
        for (Mount& m : mounts_) {
            m.share = m.point;
            if (!Shell(OnItsNetwork() + "/usr/bin/sshfs " + login_ + "@127.0.0.1:'" +
                           served_.string() + "' '" + m.point.string() + "' -o IdentityFile='" +
                           (keys / "user").string() +
                           "',StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,"
                           "LogLevel=ERROR,BatchMode=yes",
                       why_not)) {
                return false;
            }
            if (!WaitForShare(m, why_not)) return false;
        }
        return true;
    }

    void Stop() {
        if (watcher_ <= 0) return;
        ::close(watcher_pipe_);
        int status = 0;
        while (::waitpid(watcher_, &status, 0) < 0 && errno == EINTR) {
        }
        watcher_ = -1;
    }

    ShareKind kind_;
    std::string login_;
    TempDir dir_;
    std::string namespace_;
    pid_t watcher_ = -1;     // the shell that undoes it all
    int watcher_pipe_ = -1;  // its standard input's other end
    std::filesystem::path served_;
    std::filesystem::path server_pid_file_;
    Mount mounts_[2];
};

}  // namespace testsupport
