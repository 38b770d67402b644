// libpendlecroft.so exports the software manager and nothing of what it links.
#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <exports/exported_symbols.h>
#include <string>

TEST(PendlecroftExports, AreTheSoftwareManagerOnly) {
    const auto names = brindle::testing::exportedSymbols(PENDLECROFT_LIBRARY_PATH);
    int cForms = 0;
    for (const std::string& name : names) {
        // C forms carry no namespace to check, so they are recognised by their name and counted.
        if (name.size() > 1 && name.back() == 'C' && name.find("Software") != std::string::npos) {
            ++cForms;
            continue;
        }
        int status = 0;
        char* plain = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
        const std::string readable = status == 0 ? plain : name;
        // The text was copied above; free also accepts the null pointer left by a failed
        // demangling.
        std::free(plain);
        EXPECT_EQ(readable.rfind("QD_SoftwareManager::", 0), 0u) << readable;
    }
    // Six C functions: count, entry info, update check, download, index download and install.
    EXPECT_EQ(cForms, 6);
}
