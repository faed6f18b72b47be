/*
 * Every number starts at zero and the URL list starts empty.
 */
#include "update/PatchArchive.h"

namespace Tirovander {

PatchArchive::PatchArchive() : m_crc(0), m_entriesCount(0), m_compressedSize(0), m_uncompressedSize(0) {}

} // namespace Tirovander
