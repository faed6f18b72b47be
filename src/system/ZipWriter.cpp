/*
 * Entries go through a zip stream into a memory stream; writeTo closes the zip stream, copies the
 * bytes out of the memory stream and hands them to replaceFileContent. After writeTo, whether it
 * succeeded or failed, m_zip is null and every later call returns false.
 */
#include "system/ZipWriter.h"

#include <wx/mstream.h>
#include <wx/zipstrm.h>

#include "system/FilesystemUtility.h"

namespace Tirovander {

ZipWriter::ZipWriter() : m_memory(new wxMemoryOutputStream), m_zip(new wxZipOutputStream(*m_memory, -1, wxConvUTF8)) {}

ZipWriter::~ZipWriter()
{
    // Releases the zip stream while the memory stream it writes into still exists.
    m_zip.reset();
}

bool ZipWriter::addEntry(const std::string& name, const std::string& bytes)
{
    if (!m_zip || !m_zip->PutNextEntry(wxString::FromUTF8(name.data(), name.size()))) {
        return false;
    }
    m_zip->Write(bytes.data(), bytes.size());
    return m_zip->IsOk();
}

bool ZipWriter::writeTo(const boost::filesystem::path& file, unsigned int mode)
{
    if (!m_zip) {
        return false;
    }
    const bool closed = m_zip->Close();
    // Reset even when Close fails, so no entry can be added to a broken archive.
    m_zip.reset();
    if (!closed) {
        return false;
    }
    const wxStreamBuffer* buffer = m_memory->GetOutputStreamBuffer();
    const std::string bytes(static_cast<const char*>(buffer->GetBufferStart()), m_memory->GetLength());
    return FilesystemUtility::replaceFileContent(file, bytes, mode);
}

} // namespace Tirovander
