#pragma once
// An IGES 5.3 file read back the way another program would (fixed columns):
// the directory entries and their parameters, and the line counts of the
// sections against the terminate line. Only what the tests check; plain C++.
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace zytest {

struct IgesEntity {
    int de = 0; // the directory entry's sequence number (odd)
    int type = 0, pointer = 0, level = 0, lineCount = 0, form = 0;
    std::string status, label; // 8 characters each, label right-aligned as written
    std::vector<std::string> params; // the type first; Hollerith texts without their nH
    std::vector<int> parameterLines; // the P lines whose columns 65-72 name this entry
    double real(std::size_t i) const { return i < params.size() ? std::strtod(params[i].c_str(), nullptr) : 0; }
    int integer(std::size_t i) const { return i < params.size() ? std::atoi(params[i].c_str()) : 0; }
};

struct IgesFile {
    std::string error; // empty when every line had its place
    std::map<int, IgesEntity> entities; // by directory entry number
    std::map<char, int> lines;          // lines per section letter
    std::map<char, int> terminate;      // what the T line says of S, G, D, P
    std::string global;                 // the global section's text
    std::vector<const IgesEntity *> ofType(int type) const
    {
        std::vector<const IgesEntity *> out;
        for (const auto &[de, e] : entities)
            if (e.type == type)
                out.push_back(&e);
        return out;
    }
};

namespace iges_detail {
inline int field(const std::string &line, int i) { return std::atoi(line.substr(std::size_t(i) * 8, 8).c_str()); }

// Free-format parameters: ',' between them, ';' at the end, nH texts.
inline std::vector<std::string> split(const std::string &data)
{
    std::vector<std::string> out;
    std::size_t i = 0;
    while (i < data.size()) {
        while (i < data.size() && data[i] == ' ')
            ++i;
        std::size_t j = i;
        while (j < data.size() && data[j] >= '0' && data[j] <= '9')
            ++j;
        std::string value;
        if (j > i && j < data.size() && data[j] == 'H') {
            const std::size_t n = std::size_t(std::atoi(data.substr(i, j - i).c_str()));
            value = data.substr(j + 1, n);
            i = j + 1 + n;
        } else {
            j = data.find_first_of(",;", i);
            value = data.substr(i, j == std::string::npos ? std::string::npos : j - i);
            while (!value.empty() && value.back() == ' ')
                value.pop_back();
            i = j == std::string::npos ? data.size() : j;
        }
        out.push_back(value);
        if (i >= data.size() || data[i] == ';')
            break;
        ++i; // the comma
    }
    return out;
}
} // namespace iges_detail

inline IgesFile readIges(const std::string &text)
{
    IgesFile f;
    std::vector<std::string> d;
    std::map<int, std::string> data; // parameter text per entry
    std::size_t at = 0;
    int lineNo = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        ++lineNo;
        if (line.size() != 80) {
            f.error = "line " + std::to_string(lineNo) + " has " + std::to_string(line.size()) + " columns";
            return f;
        }
        const char section = line[72];
        const int seq = std::atoi(line.substr(73).c_str());
        if (seq != ++f.lines[section]) {
            f.error = "line " + std::to_string(lineNo) + ": sequence " + std::to_string(seq);
            return f;
        }
        if (section == 'G')
            f.global += line.substr(0, 72);
        else if (section == 'D')
            d.push_back(line);
        else if (section == 'P') {
            const int de = std::atoi(line.substr(64, 8).c_str());
            data[de] += line.substr(0, 64);
            f.entities[de].parameterLines.push_back(seq);
        } else if (section == 'T')
            for (int k = 0; k < 4; ++k)
                f.terminate[line[std::size_t(k) * 8]] = std::atoi(line.substr(std::size_t(k) * 8 + 1, 7).c_str());
    }
    for (std::size_t i = 0; i + 1 < d.size(); i += 2) {
        const int de = int(i) + 1;
        IgesEntity &e = f.entities[de];
        e.de = de;
        e.type = iges_detail::field(d[i], 0);
        e.pointer = iges_detail::field(d[i], 1);
        e.level = iges_detail::field(d[i], 4);
        e.status = d[i].substr(64, 8);
        e.lineCount = iges_detail::field(d[i + 1], 3);
        e.form = iges_detail::field(d[i + 1], 4);
        e.label = d[i + 1].substr(56, 8);
        e.params = iges_detail::split(data[de]);
    }
    return f;
}

} // namespace zytest
