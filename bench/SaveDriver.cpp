// save_driver edit|add|write|floor FILE: two saves of FILE in one process, each between two
// getppid calls, so that a trace of the process shows the system calls of a process's first save
// and of a save in its steady state (lock file open, data directory and versions folder held). edit
// changes the first record of FILE and add stores one more record (FILE holds at most 98), each
// keeping its version; write saves the records as they are, keeping none; floor writes FILE's bytes
// back durably.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "Floors.h"
#include "store/Students.h"

namespace {

bool Fails(const std::string& why) {
    (void)std::fprintf(stderr, "save_driver: %s\n", why.c_str());
    return true;
}

// One save of the kind `mode` names; true when it failed.
bool SaveFailed(std::string_view mode, CStudents& store, const std::string& file,
                const std::vector<unsigned char>& bytes, int round) {
    const auto mark = static_cast<int16_t>(round);
    const Marks marks = {mark, mark, mark, mark, mark};
    if (mode == "edit") {
        if (const Status edited = store.EditRecord(0, "Edited", marks); !edited.ok()) {
            return Fails("edit: " + edited.ToString());
        }
    }
    if (mode == "add") {
        if (const Status added = store.AddRecord("Added", marks); !added.ok()) {
            return Fails("add: " + added.ToString());
        }
    }
    if (mode == "write") {
        if (const Status saved = store.Save(); !saved.ok())
            return Fails("write: " + saved.ToString());
    }
    if (mode == "floor") {
        if (const std::string error = bench::DurableSave(file + ".tmp", file, bytes);
            !error.empty()) {
            return Fails(error);
        }
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> args(argv + 1, argv + argc);
    if (args.size() != 2 ||
        (args[0] != "edit" && args[0] != "add" && args[0] != "write" && args[0] != "floor")) {
        (void)std::fprintf(stderr, "usage: save_driver edit|add|write|floor FILE\n");
        return 2;
    }
    const std::string file(args[1]);
    std::ifstream in(file, std::ios::binary);
    const std::vector<unsigned char> bytes(std::istreambuf_iterator<char>(in), {});
    CStudents store(file.c_str());
    if (args[0] != "floor") {
        if (const Status loaded = store.Load(); !loaded.ok()) {
            Fails("cannot load " + file + ": " + loaded.ToString());
            return 1;
        }
    }
    (void)::getppid();
    if (SaveFailed(args[0], store, file, bytes, 1)) return 1;
    (void)::getppid();
    if (SaveFailed(args[0], store, file, bytes, 2)) return 1;
    (void)::getppid();
    return 0;
}
