// The names a shared library exports: the defined global and weak symbols of its
// dynamic symbol table, read from the file itself (what `nm -D --defined-only` lists).
#pragma once

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace brindle::testing {

// Loads the whole file into memory, walks its section headers to the dynamic symbol tables, and
// looks each kept symbol up in the string table that sh_link names. Names come back in table
// order, and a name listed twice appears twice. A file that cannot be read, is too short for a
// header or lacks the ELF magic gives an empty list.
inline std::vector<std::string> exportedSymbols(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> names;
    if (file.size() < sizeof(Elf64_Ehdr) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) return names;
    Elf64_Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
    auto section = [&](std::size_t i) {
        // Starts zeroed, so when the copy below is not made the type reads as SHT_NULL and the
        // loop passes over the entry.
        Elf64_Shdr s{};
        const std::size_t at = header.e_shoff + i * sizeof(Elf64_Shdr);
        if (at + sizeof s <= file.size()) std::memcpy(&s, file.data() + at, sizeof s);
        return s;
    };
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        if (symbols.sh_type != SHT_DYNSYM || symbols.sh_entsize != sizeof(Elf64_Sym)) continue;
        const Elf64_Shdr strings = section(symbols.sh_link);
        for (std::size_t at = symbols.sh_offset;
             at + sizeof(Elf64_Sym) <= symbols.sh_offset + symbols.sh_size && at + sizeof(Elf64_Sym) <= file.size();
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym sym;
            // Copied out instead of cast in place, because an offset in the file need not suit the
            // alignment of Elf64_Sym.
            std::memcpy(&sym, file.data() + at, sizeof sym);
            const int binding = ELF64_ST_BIND(sym.st_info);
            if (sym.st_shndx == SHN_UNDEF || (binding != STB_GLOBAL && binding != STB_WEAK)) continue;
            if (strings.sh_offset + sym.st_name >= file.size()) continue;
            names.emplace_back(file.c_str() + strings.sh_offset + sym.st_name);
        }
    }
    return names;
}

}  // namespace brindle::testing
