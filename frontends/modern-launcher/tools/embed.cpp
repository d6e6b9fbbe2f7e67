// Writes asset files into a C++ source as constant byte arrays, so the launcher carries its models
// and fonts inside the program and never reads them from disk.
//
// Usage: zelvo_launcher_embed <output.cpp> <namespace> <symbol>=<file>...

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <output.cpp> <namespace> <symbol>=<file>...\n", argv[0]);
        return 2;
    }
    std::string out =
        "// Generated at build time from asset files; not edited by hand.\n#include <cstddef>\n"
        "#include <cstdint>\n\nnamespace " +
        std::string(argv[2]) + " {\n";
    for (int i = 3; i < argc; ++i) {
        std::string arg = argv[i];
        auto eq = arg.find('=');
        if (eq == std::string::npos) {
            std::fprintf(stderr, "embed: argument without '=': %s\n", arg.c_str());
            return 2;
        }
        std::string symbol = arg.substr(0, eq);
        std::ifstream in(arg.substr(eq + 1), std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "embed: cannot read %s\n", arg.substr(eq + 1).c_str());
            return 1;
        }
        std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        out += "extern const std::uint8_t " + symbol + "[];\nextern const std::size_t " + symbol + "_size;\n";
        out += "alignas(16) const std::uint8_t " + symbol + "[] = {";
        // An empty array is not allowed; a trailing zero keeps the size honest through _size.
        for (std::size_t k = 0; k < bytes.size(); ++k) {
            if (k % 32 == 0) out += "\n";
            out += std::to_string(bytes[k]);
            out += ',';
        }
        out += "0};\nconst std::size_t " + symbol + "_size = " + std::to_string(bytes.size()) + ";\n";
    }
    out += "}\n";
    std::string tmp = std::string(argv[1]) + ".tmp";
    {
        std::ofstream o(tmp, std::ios::binary);
        o << out;
        if (!o) return 1;
    }
    return std::rename(tmp.c_str(), argv[1]) == 0 ? 0 : 1;
}
