// The about box's readers on arbitrary bytes: as an ELF file whose version section is
// then queried, and as a version block directly.
#include "platform/ElfSections.h"
#include "platform/VersionBlock.h"

#include <cstddef>
#include <cstdint>

namespace {
void queryAll(QByteArrayView block) {
    for (const char* path : {"\\", "\\VarFileInfo\\Translation",
                             "\\StringFileInfo\\040C04E4\\ProductName", "\\A\\B\\C\\D"})
        if (const auto value = caelidor::versionValue(block, QString::fromLatin1(path))) {
            volatile char last = value->isEmpty() ? 0 : value->back();
            (void)last;
        }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArrayView bytes(data, qsizetype(size));
    if (const auto section = caelidor::elfSection(bytes, caelidor::VersionSectionName))
        queryAll(*section);
    caelidor::elfSection(bytes, caelidor::IconSectionName);
    queryAll(bytes);
    return 0;
}
