// The baseline for start-up and memory, a plain C++ program: writes argv[1] (the main menu's
// bytes) to standard output and reads one line from standard input.
#include <iostream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: minimal_menu BYTES\n";
        return 2;
    }
    if (!(std::cout << argv[1] << std::flush)) {
        std::cerr << "minimal_menu: cannot write the menu\n";
        return 1;
    }
    std::string line;
    std::getline(std::cin, line);
    return 0;
}
