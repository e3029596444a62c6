// A stand-in for the program that runs the replacement script: it records
// how it was started into the file named by ORBEL_RECORDER_OUT: each argument
// and then the value of ORBEL_RECORDER_PROBE (the environment it inherited),
// every item followed by a NUL byte; on Linux also where its standard
// streams point and how many descriptors it holds.
#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef _WIN32
#include <dirent.h>
#include <unistd.h>
#endif

int main(int argc, char** argv)
{
    const char* out = std::getenv("ORBEL_RECORDER_OUT");
    if (!out)
        return 2;
    std::string record;
    for (int i = 1; i < argc; ++i) {
        record += argv[i];
        record += '\0';
    }
    const char* probe = std::getenv("ORBEL_RECORDER_PROBE");
    record += probe ? probe : "(unset)";
    record += '\0';
#ifndef _WIN32
    for (int fd = 0; fd < 3; ++fd) {
        char target[256] = {};
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = readlink(link.c_str(), target, sizeof(target) - 1);
        record += n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string("(closed)");
        record += '\0';
    }
    int count = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (dirent* e = readdir(d))
            count += e->d_name[0] != '.' ? 1 : 0;
        closedir(d);
    }
    record += std::to_string(count - 1); // less the directory being read
    record += '\0';
#endif
    const std::string temp = std::string(out) + ".part";
    FILE* f = std::fopen(temp.c_str(), "wb");
    if (!f)
        return 3;
    std::fwrite(record.data(), 1, record.size(), f);
    std::fclose(f);
    std::rename(temp.c_str(), out);
    return 0;
}
