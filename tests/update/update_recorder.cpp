// A stand-in for the program that runs the replacement script: it records
// how it was started into the file named by ORBEL_RECORDER_OUT: each argument
// and then the value of ORBEL_RECORDER_PROBE (the environment it inherited),
// every item followed by a NUL byte; on Linux also where its standard
// streams point and how many descriptors it holds.
#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#include <shellapi.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

#ifdef _WIN32
namespace {
std::string utf8(const wchar_t* text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}
} // namespace
#endif

int main(int argc, char** argv)
{
    const char* out = std::getenv("ORBEL_RECORDER_OUT");
    if (!out)
        return 2;
    std::string record;
#ifdef _WIN32
    // The arguments as the system splits the command line, and the
    // environment in UTF-16, both written as UTF-8.
    (void)argc;
    (void)argv;
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; i < count; ++i) {
        record += utf8(args[i]);
        record += '\0';
    }
    LocalFree(args);
    wchar_t probe[512] = {};
    const DWORD n = GetEnvironmentVariableW(L"ORBEL_RECORDER_PROBE", probe, 512);
    record += n > 0 && n < 512 ? utf8(probe) : std::string("(unset)");
    record += '\0';
#else
    for (int i = 1; i < argc; ++i) {
        record += argv[i];
        record += '\0';
    }
    const char* probe = std::getenv("ORBEL_RECORDER_PROBE");
    record += probe ? probe : "(unset)";
    record += '\0';
#endif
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
