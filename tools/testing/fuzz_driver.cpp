// Replays fuzz corpora and seeded mutations through LLVMFuzzerTestOneInput.
// Usage: <target> [-runs=N] [-seed=S] [file-or-folder...]
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

// Defined by the fuzz target this driver is linked with; main below takes the place of libFuzzer's
// own.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the whole file as one input. A file that cannot be opened adds an empty input.
void addInput(std::vector<Bytes> &inputs, const std::filesystem::path &p)
{
    std::ifstream in(p, std::ios::binary);
    inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Applies one to eight random edits to a copy of src, each working on the result of the one
// before. All randomness comes from rng, so the same seed with the same inputs in the same order
// gives the same mutations.
Bytes mutate(const Bytes &src, std::mt19937_64 &rng)
{
    Bytes b = src;
    const int edits = 1 + int(rng() % 8);
    for (int i = 0; i < edits; ++i) {
        switch (rng() % 6) {
        case 0: // flip a bit
            if (!b.empty()) b[rng() % b.size()] ^= uint8_t(1u << (rng() % 8));
            break;
        case 1: // random byte
            if (!b.empty()) b[rng() % b.size()] = uint8_t(rng());
            break;
        case 2: // truncate
            // The new length is below the old one, so at least one byte goes and b may become
            // empty; the other cases check for that.
            if (!b.empty()) b.resize(rng() % b.size());
            break;
        case 3: // insert random bytes
        {
            // The position may equal the size, which appends. This is the only edit that changes
            // an empty input.
            const size_t at = b.empty() ? 0 : rng() % (b.size() + 1);
            const size_t n = 1 + rng() % 16;
            Bytes ins(n);
            for (auto &c : ins) c = uint8_t(rng());
            b.insert(b.begin() + long(at), ins.begin(), ins.end());
            break;
        }
        case 4: // interesting integers
            if (b.size() >= 4) {
                static const uint32_t vals[] = {0u, 1u, 0x7fffffffu, 0x80000000u, 0xffffffffu, 0xfffffffeu, 255u, 65535u};
                const uint32_t v = vals[rng() % (sizeof vals / sizeof vals[0])];
                // Keeps all four bytes inside the buffer: with 10 bytes, at is 0 to 6, and the
                // last choice overwrites bytes 6 to 9.
                const size_t at = rng() % (b.size() - 3);
                std::memcpy(&b[at], &v, 4);
            }
            break;
        default: // duplicate a chunk
            if (b.size() > 1) {
                const size_t from = rng() % b.size();
                // The chunk ends within b: with 10 bytes and from 7, n is 1 to 3.
                const size_t n = 1 + rng() % (b.size() - from);
                // Copied out first, since vector::insert must not be given a range from the vector
                // itself.
                Bytes chunk(b.begin() + long(from), b.begin() + long(from + n));
                b.insert(b.begin() + long(rng() % b.size()), chunk.begin(), chunk.end());
            }
            break;
        }
    }
    return b;
}

} // namespace

int main(int argc, char **argv)
{
    long runs = 10000;
    uint64_t seed = 12345;
    std::vector<Bytes> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("-runs=", 0) == 0) {
            runs = std::strtol(a.c_str() + 6, nullptr, 10);
        } else if (a.rfind("-seed=", 0) == 0) {
            seed = std::strtoull(a.c_str() + 6, nullptr, 10);
        } else if (a.rfind("-", 0) == 0) {
            // other libFuzzer flags are accepted and ignored
        } else if (std::filesystem::is_directory(a)) {
            for (const auto &e : std::filesystem::recursive_directory_iterator(a))
                if (e.is_regular_file()) addInput(inputs, e.path());
        } else if (std::filesystem::exists(a)) {
            addInput(inputs, a);
        }
    }
    // One empty input keeps the modulo in the mutation loop from dividing by zero.
    if (inputs.empty()) inputs.emplace_back();
    for (const auto &in : inputs) LLVMFuzzerTestOneInput(in.data(), in.size());

    std::mt19937_64 rng(seed);
    for (long r = 0; r < runs; ++r) {
        // Each mutation starts from a loaded input, not from the previous mutation.
        const Bytes b = mutate(inputs[rng() % inputs.size()], rng);
        LLVMFuzzerTestOneInput(b.data(), b.size());
    }
    // Reached only when no call ended the process; the target's return values are not looked at.
    std::printf("fuzz replay: %zu corpus inputs, %ld mutations, no crash\n", inputs.size(), runs);
    return 0;
}
