// A bot for the tests that writes the descriptors it was started with into "fds.txt" in its
// working folder, one number a line in increasing order, and answers nothing.
#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <set>

int main() {
    DIR *d = opendir("/proc/self/fd");
    if (d == nullptr) return 1;
    std::set<int> fds;
    while (const dirent *e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        const int fd = atoi(e->d_name);
        if (fd != dirfd(d)) fds.insert(fd);
    }
    closedir(d);
    FILE *out = fopen("fds.txt", "w");
    if (out == nullptr) return 1;
    for (int fd : fds) fprintf(out, "%d\n", fd);
    return fclose(out) == 0 ? 0 : 1;
}
