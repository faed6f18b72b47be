/*
 * Defines the shared value readers return when no entry is selected.
 */
#include "archive/q3v/ArchiveEntry.h"

namespace Tirovander {

const ArchiveEntry ArchiveEntry::UNDEFINED;

} // namespace Tirovander
