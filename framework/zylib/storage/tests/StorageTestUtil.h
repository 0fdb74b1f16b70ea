/*
 * Gives the storage tests a temporary folder of their own and reads and writes whole files as raw
 * bytes. The folder and all it holds are deleted with its TempDir, so paths from file() are of use
 * only while that lives.
 */
#pragma once
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace ZyStorageTest {

struct TempDir {
    std::filesystem::path path;
    TempDir()
    {
        // mkdtemp replaces the X's in place, so it needs a writable string.
        std::string t = (std::filesystem::temp_directory_path() / "zystorage-XXXXXX").string();
        path = ::mkdtemp(t.data());
    }
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string file(const std::string &name) const { return (path / name).string(); }
    std::size_t count() const
    {
        return std::size_t(std::distance(std::filesystem::directory_iterator(path), std::filesystem::directory_iterator()));
    }
};

inline std::string readAll(const std::string &p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeAll(const std::string &p, const std::string &s)
{
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << s;
}

} // namespace ZyStorageTest
