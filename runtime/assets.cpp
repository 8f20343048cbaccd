// Files in assets/, which main.cpp loads as "assets/NAME", wherever the
// program is started from. Built in only when assets/ has files
// (CMakeLists.txt). raylib's file loaders (images, sounds, fonts, models,
// shaders) read through these two callbacks: a relative path that is not
// there from the working directory is tried beside the program, where the
// build tree, the zip and the installer put the folder, and on Linux in
// ../share/PACKAGE/ from it, where make install and the .deb put it. The
// working directory stays the user's, so F12's screenshots land there.
// Plain C strings: std::string cost 152 KB in the static Windows program.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "raylib.h"

#if defined(_WIN32)
#include <wchar.h>
// windows.h would clash with raylib.h's names (CloseWindow, DrawText, ...).
extern "C" {
__declspec(dllimport) unsigned long __stdcall GetModuleFileNameW(void* module, wchar_t* name, unsigned long size);
__declspec(dllimport) int __stdcall MultiByteToWideChar(unsigned int codePage, unsigned long flags, const char* in,
                                                        int inSize, wchar_t* out, int outSize);
__declspec(dllimport) int __stdcall WideCharToMultiByte(unsigned int codePage, unsigned long flags, const wchar_t* in,
                                                        int inSize, char* out, int outSize, const char* fallback,
                                                        int* usedFallback);
}
#else
#include <unistd.h>
#endif

namespace {

constexpr int kPath = 4096;

bool relative(const char* name)
{
#if defined(_WIN32)
    if (name[0] != '\0' && name[1] == ':') return false;  // C:\... or C:...
    return name[0] != '/' && name[0] != '\\';
#else
    return name[0] != '/';
#endif
}

// Opens `name` from the working directory, as raylib itself would; else, for
// a relative name, from the folders beside the program. `shown` gets the
// path that opened, in UTF-8, for the log.
FILE* openAsset(const char* name, const char* mode, char* shown)
{
    std::snprintf(shown, kPath, "%s", name);
    FILE* file = std::fopen(name, mode);
    if (file != nullptr || !relative(name)) return file;
#if defined(_WIN32)
    // The program's folder and the name in UTF-16: a folder named outside
    // the ANSI code page (a user's own name, say) opens too.
    wchar_t path[kPath], wideMode[8];
    const unsigned long dir = GetModuleFileNameW(nullptr, path, kPath);
    if (dir == 0 || dir >= kPath) return nullptr;
    unsigned long slash = dir;
    while (slash > 0 && path[slash - 1] != L'\\' && path[slash - 1] != L'/') --slash;
    constexpr unsigned int kUtf8 = 65001;
    if (MultiByteToWideChar(kUtf8, 0, name, -1, path + slash, static_cast<int>(kPath - slash)) == 0) return nullptr;
    if (MultiByteToWideChar(kUtf8, 0, mode, -1, wideMode, 8) == 0) return nullptr;
    file = _wfopen(path, wideMode);
    if (file != nullptr) WideCharToMultiByte(kUtf8, 0, path, -1, shown, kPath, nullptr, nullptr);
    return file;
#else
    char dir[kPath];
    const ssize_t n = readlink("/proc/self/exe", dir, sizeof dir - 1);
    if (n <= 0) return nullptr;
    dir[n] = '\0';
    char* slash = std::strrchr(dir, '/');
    if (slash == nullptr) return nullptr;
    *slash = '\0';
    static const char* const kBeside[] = {"/", "/../share/" PROGRAM_PACKAGE "/"};
    for (const char* beside : kBeside) {
        if (std::snprintf(shown, kPath, "%s%s%s", dir, beside, name) >= kPath) continue;
        file = std::fopen(shown, mode);
        if (file != nullptr) return file;
    }
    return nullptr;
#endif
}

// What raylib's own LoadFileData and LoadFileText do, on the file found,
// with their log lines: the bytes, or the text with a 0 after it (text mode
// reads \r\n as \n, so fewer bytes than the file's size).
char* load(const char* name, bool text, int* size)
{
    const char* kind = text ? "text file" : "file";
    char shown[kPath];
    *size = 0;
    FILE* file = openAsset(name, text ? "rt" : "rb", shown);
    if (file == nullptr) {
        TraceLog(LOG_WARNING, "FILEIO: [%s] Failed to open %s", name, kind);
        return nullptr;
    }
    std::fseek(file, 0, SEEK_END);
    const long length = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    char* data = length > 0 ? static_cast<char*>(std::calloc(length + (text ? 1 : 0), 1)) : nullptr;
    if (data == nullptr) {
        TraceLog(LOG_WARNING, "FILEIO: [%s] Failed to read %s", shown, kind);
    } else {
        *size = static_cast<int>(std::fread(data, 1, length, file));
        if (!text && *size != length)
            TraceLog(LOG_WARNING, "FILEIO: [%s] File partially loaded (%i bytes out of %li)", shown, *size, length);
        else
            TraceLog(LOG_INFO, "FILEIO: [%s] %s loaded successfully", shown, text ? "Text file" : "File");
    }
    std::fclose(file);
    return data;
}

unsigned char* loadData(const char* name, int* size)
{
    return reinterpret_cast<unsigned char*>(load(name, false, size));
}

char* loadText(const char* name)
{
    int size = 0;
    return load(name, true, &size);
}

// Before main: the program's own first load already finds its files.
const bool registered = (SetLoadFileDataCallback(loadData), SetLoadFileTextCallback(loadText), true);

}  // namespace
