/* The C baseline for start-up: writes argv[1] (the main menu's bytes) to standard output with
   stdio and reads one line from standard input. */
#include <stdio.h>

int main(int argc, char** argv) {
    char line[256];
    if (argc != 2) {
        (void)fputs("usage: minimal_menu_c BYTES\n", stderr);
        return 2;
    }
    if (fputs(argv[1], stdout) == EOF || fflush(stdout) != 0) {
        (void)fputs("minimal_menu_c: cannot write the menu\n", stderr);
        return 1;
    }
    /* End of input is as good as a line: either way the program ends. */
    if (fgets(line, sizeof line, stdin) == NULL) return 0;
    return 0;
}
