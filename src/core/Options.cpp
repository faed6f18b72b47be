/*
 * Keeps the player's settings as a TinyXML tree under a "Config" root, read from and written back
 * to one file, all access serialised by m_mutex. load() builds the document once, get/set walk or
 * grow it along keys cut by splitNodPath, and fromString/toString turn each supported type into
 * the stored text and back, falling back to the caller's default when the text does not read.
 * getCrypted/setCrypted pass the text through encrypt/decrypt, a hex form XORed with a built-in
 * key. save() prints the tree and replaces the file whole, and the destructor saves whenever a
 * document is still held, so unload() is the only way to drop changes.
 */
#include "core/Options.h"

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <sys/stat.h>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/filesystem/operations.hpp>
#include <tinyxml.h>

#include "BuildSettings.h"
#include "core/Log.h"
#include "system/FilesystemUtility.h"
#include "system/StringHelper.h"
#include "system/XmlFilePrinter.h"

namespace pt = boost::posix_time;

namespace Tirovander {

namespace {

// The key comes from the build settings; the length leaves out the terminating null, and the
// assertion ties it to 50 so the offset written by encrypt always fits in two hex digits.
const char SCRAMBLER_KEY[] = TIROVANDER_SCRAMBLER_KEY;
const size_t SCRAMBLER_KEY_LENGTH = sizeof(SCRAMBLER_KEY) - 1;
static_assert(sizeof(SCRAMBLER_KEY) - 1 == 50, "the scrambler key has 50 characters");

// Two hexadecimal digits, both consumed; -1 otherwise.
int hexPair(const std::string& text, size_t at)
{
    // Reads text[at] and text[at + 1] unchecked, so callers ensure both positions exist, as
    // decrypt does by requiring an even length.
    const int high = StringHelper::hexDigitValue(text[at]);
    const int low = StringHelper::hexDigitValue(text[at + 1]);
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

bool allDigits(const std::string& text, size_t from, size_t to)
{
    // An empty range counts as not all digits, so each shape check below demands at least one
    // digit in every field.
    if (from >= to) {
        return false;
    }
    for (size_t i = from; i < to; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
    }
    return true;
}

// Decimal number, optionally signed, wholly converted and within [minimum, maximum].
template <typename T>
bool parseInteger(const std::string& text, T& value)
{
    size_t start = 0;
    bool negative = false;
    // A single leading sign is accepted; "+" or "-" alone then fails allDigits, and so does a
    // second sign.
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        start = 1;
    }
    if (!allDigits(text, start, text.size())) {
        return false;
    }
    // strtoll and strtoull report overflow only through errno, so it is cleared first.
    errno = 0;
    char* end = nullptr;
    if (negative) {
        // The whole text, sign included, is parsed here; for an unsigned T the minimum is 0, so
        // any negative but "-0" falls back to the default.
        const long long parsed = std::strtoll(text.c_str(), &end, 10);
        if (errno == ERANGE || parsed < static_cast<long long>(std::numeric_limits<T>::min())) {
            return false;
        }
        value = static_cast<T>(parsed);
    } else {
        // Skips the "+" so strtoull never sees a sign; a value such as 40000 for a short fails the
        // maximum check and the default is kept.
        const unsigned long long parsed = std::strtoull(text.c_str() + start, &end, 10);
        if (errno == ERANGE || parsed > static_cast<unsigned long long>(std::numeric_limits<T>::max())) {
            return false;
        }
        value = static_cast<T>(parsed);
    }
    return true;
}

// The special values of a time or a duration, as they are written.
template <class T>
bool specialValue(const std::string& text, T& value)
{
    // These are the words Boost's to_iso_string and to_simple_string write for the special values,
    // so toString output reads back here.
    if (text == "not-a-date-time") {
        value = T(boost::date_time::not_a_date_time);
    } else if (text == "+infinity") {
        value = T(boost::date_time::pos_infin);
    } else if (text == "-infinity") {
        value = T(boost::date_time::neg_infin);
    } else {
        return false;
    }
    return true;
}

// 20120305T140709 with an optional ".ffffff".
bool isoTimeShape(const std::string& text)
{
    // Example "20120305T140709": eight date digits, 'T' at index 8, six time digits at 9 to 14; a
    // "." must then be followed by at least one digit.
    if (text.size() < 15 || text[8] != 'T' || !allDigits(text, 0, 8) || !allDigits(text, 9, 15)) {
        return false;
    }
    return text.size() == 15 || (text[15] == '.' && allDigits(text, 16, text.size()));
}

// [-]hh:mm:ss with an optional ".ffffff"; hours may have more digits.
bool durationShape(const std::string& text)
{
    // Example "-01:30:00.5": start 1, firstColon 3, a second colon at 6, seconds at 7 and 8, rest
    // 9, then ".5".
    const size_t start = !text.empty() && text[0] == '-' ? 1 : 0;
    const size_t firstColon = text.find(':', start);
    if (firstColon == std::string::npos || !allDigits(text, start, firstColon)) {
        return false;
    }
    if (text.size() < firstColon + 6 || text[firstColon + 3] != ':' || !allDigits(text, firstColon + 1, firstColon + 3)
        || !allDigits(text, firstColon + 4, firstColon + 6)) {
        return false;
    }
    const size_t rest = firstColon + 6;
    return text.size() == rest || (text[rest] == '.' && allDigits(text, rest + 1, text.size()));
}

} // namespace

// Every "." or "/" closes a name, so "a..b" gives a, "", b, "a." ends with an empty name and an
// empty key gives one empty name; doSet refuses such paths.
std::list<std::string> splitNodPath(const std::string& key)
{
    std::list<std::string> names;
    std::string current;
    for (char c : key) {
        if (c == '.' || c == '/') {
            names.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    names.push_back(current);
    return names;
}

Options::Options() : m_loadedSize(0), m_root(nullptr), m_document(nullptr)
{
}

Options::~Options()
{
    // A loaded document is written back on destruction; after unload() m_document is null and
    // nothing is saved.
    if (m_document != nullptr) {
        save();
        delete m_document;
    }
}

void Options::unload()
{
    // Only the tree is dropped: m_file and m_loadedSize stay, and a later load() reads the file
    // again.
    boost::mutex::scoped_lock lock(m_mutex);
    delete m_document;
    m_document = nullptr;
    m_root = nullptr;
}

void Options::setFile(const boost::filesystem::path& file)
{
    boost::mutex::scoped_lock lock(m_mutex);
    m_file = file;
}

void Options::load()
{
    boost::mutex::scoped_lock lock(m_mutex);
    // A second load() keeps the tree in memory, changes included, rather than rereading the file.
    if (m_document != nullptr) {
        return;
    }
    m_document = new TiXmlDocument(m_file.string());
    // Values keep their blanks (a password may hold several in a row).
    if (FilesystemUtility::loadXmlFile(*m_document, m_file, true)) {
        // m_root stays null when the file has no "Config" element; doSet creates it on first
        // write.
        m_root = m_document->FirstChildElement("Config");
        boost::system::error_code error;
        const boost::uintmax_t size = boost::filesystem::file_size(m_file, error);
        // A size that cannot be read is recorded as 0, the same as when no file was loaded.
        m_loadedSize = error ? 0 : static_cast<std::size_t>(size);
    } else {
        m_loadedSize = 0;
        // A malformed file may have left part of its content behind.
        m_document->Clear();
        // The fresh document carries only an XML declaration, so a save with no set() in between
        // writes a file without a "Config" root.
        m_document->LinkEndChild(new TiXmlDeclaration("1.0", "", ""));
        m_root = nullptr;
    }
}

bool Options::save()
{
    boost::mutex::scoped_lock lock(m_mutex);
    // Without setFile() the path is empty and nothing is written.
    if (m_document == nullptr || m_file.empty()) {
        return false;
    }
    // The old file stays rather than one the next start would refuse.
    std::string text;
    std::wstring refusal;
    // m_loadedSize is handed to the printer, which limits the printed copy against the size of the
    // file that was read.
    if (!XmlFilePrinter::print(*m_document, text, refusal, nullptr, m_loadedSize)) {
        TV_LOG(LOG_ERROR, L"Unable to save options : printed file refused (%s), previous one kept", refusal.c_str());
        return false;
    }
    // Replaced whole: a crash leaves the old file intact. Only the player reads it (scrambled fields).
    return FilesystemUtility::replaceFileContent(m_file, text, S_IRUSR | S_IWUSR);
}

TiXmlElement* Options::doGet(const std::string& key) const
{
    // A document without a "Config" root answers every key as absent.
    if (m_root == nullptr) {
        return nullptr;
    }
    TiXmlElement* element = m_root;
    for (const std::string& name : splitNodPath(key)) {
        // Only the first child with each name is followed, so duplicate elements beyond the first
        // are never read.
        element = element->FirstChildElement(name);
        if (element == nullptr) {
            return nullptr;
        }
    }
    return element;
}

bool Options::doGetText(const std::string& key, std::string& text) const
{
    const TiXmlElement* element = doGet(key);
    if (element == nullptr) {
        return false;
    }
    const TiXmlNode* child = element->FirstChild();
    // Only a text node as first child counts; an empty element or one holding child elements
    // yields no value and the caller's default.
    if (child == nullptr || child->ToText() == nullptr) {
        return false;
    }
    text = child->ValueStr();
    return true;
}

TiXmlElement* Options::getOrCreate(const std::list<std::string>& path, const std::string& text, TiXmlElement* parent)
{
    TiXmlElement* element = parent;
    for (const std::string& name : path) {
        // Reuses the first child of that name and creates only the missing ones, so set("A.B") on
        // an empty root makes <A><B>.
        TiXmlElement* child = element->FirstChildElement(name);
        if (child == nullptr) {
            child = element->LinkEndChild(new TiXmlElement(name))->ToElement();
        }
        element = child;
    }
    // Clear() removes every child of the target, so setting "A" when "A.B" exists discards B and
    // its value.
    element->Clear();
    element->LinkEndChild(new TiXmlText(text));
    return element;
}

void Options::doSet(const std::string& key, const std::string& text)
{
    if (m_document == nullptr) {
        // Nothing was loaded: there is nothing to write into, and save() would refuse anyway.
        return;
    }
    const std::list<std::string> path = splitNodPath(key);
    for (const std::string& name : path) {
        // Checked before anything is created, so a refused key leaves the tree untouched.
        if (name.empty()) {
            // An element without a name would make the whole file unreadable.
            return;
        }
    }
    if (m_root == nullptr) {
        m_root = m_document->LinkEndChild(new TiXmlElement("Config"))->ToElement();
    }
    getOrCreate(path, text, m_root);
}

// Conversions from the stored text.

template <>
bool Options::fromString<bool>(const std::string& text, const bool& defaultValue) const
{
    // Only "1" and "0" are read; "true", "yes" or " 1" give the default.
    if (text == "1") {
        return true;
    }
    if (text == "0") {
        return false;
    }
    return defaultValue;
}

template <>
short Options::fromString<short>(const std::string& text, const short& defaultValue) const
{
    short value;
    return parseInteger(text, value) ? value : defaultValue;
}

template <>
unsigned short Options::fromString<unsigned short>(const std::string& text, const unsigned short& defaultValue) const
{
    unsigned short value;
    return parseInteger(text, value) ? value : defaultValue;
}

template <>
unsigned long Options::fromString<unsigned long>(const std::string& text, const unsigned long& defaultValue) const
{
    unsigned long value;
    return parseInteger(text, value) ? value : defaultValue;
}

template <>
std::string Options::fromString<std::string>(const std::string& text, const std::string&) const
{
    return text;
}

template <>
std::wstring Options::fromString<std::wstring>(const std::string& text, const std::wstring&) const
{
    // The stored text is UTF-8, as toString<std::wstring> writes it.
    return StringHelper::fromUtf8Str(text);
}

template <>
pt::ptime Options::fromString<pt::ptime>(const std::string& text, const pt::ptime& defaultValue) const
{
    pt::ptime value;
    if (specialValue(text, value)) {
        return value;
    }
    // The shape test rejects texts that are not plainly digits in place before Boost parses them;
    // a shaped but impossible date such as month 13 still throws, caught below.
    if (!isoTimeShape(text)) {
        return defaultValue;
    }
    try {
        return pt::from_iso_string(text);
    } catch (...) {
        return defaultValue;
    }
}

template <>
pt::time_duration Options::fromString<pt::time_duration>(const std::string& text,
                                                         const pt::time_duration& defaultValue) const
{
    pt::time_duration value;
    if (specialValue(text, value)) {
        return value;
    }
    // Hours need at least one digit while minutes and seconds need exactly two, so "1:5:00" gives
    // the default.
    if (!durationShape(text)) {
        return defaultValue;
    }
    try {
        return pt::duration_from_string(text);
    } catch (...) {
        return defaultValue;
    }
}

// Conversions to the stored text.

template <>
std::string Options::toString<bool>(const bool& value) const
{
    return value ? "1" : "0";
}

template <>
std::string Options::toString<short>(const short& value) const
{
    return std::to_string(value);
}

template <>
std::string Options::toString<unsigned short>(const unsigned short& value) const
{
    return std::to_string(value);
}

template <>
std::string Options::toString<unsigned long>(const unsigned long& value) const
{
    return std::to_string(value);
}

template <>
std::string Options::toString<std::string>(const std::string& value) const
{
    return value;
}

template <>
std::string Options::toString<std::wstring>(const std::wstring& value) const
{
    return StringHelper::toUtf8Str(value);
}

template <>
std::string Options::toString<pt::ptime>(const pt::ptime& value) const
{
    // Any exception yields an empty string, which later reads back as the caller's default because
    // it fails isoTimeShape.
    try {
        return pt::to_iso_string(value);
    } catch (...) {
        return std::string();
    }
}

template <>
std::string Options::toString<pt::time_duration>(const pt::time_duration& value) const
{
    try {
        return pt::to_simple_string(value);
    } catch (...) {
        return std::string();
    }
}

template <typename T>
T Options::get(const std::string& key, const T& defaultValue) const
{
    boost::mutex::scoped_lock lock(m_mutex);
    std::string text;
    // A missing key and a present but unreadable text both return defaultValue.
    if (!doGetText(key, text)) {
        return defaultValue;
    }
    return fromString<T>(text, defaultValue);
}

std::string Options::get(const std::string& key, const char* defaultValue) const
{
    // A null default is taken as the empty string.
    return get<std::string>(key, std::string(defaultValue != nullptr ? defaultValue : ""));
}

template <typename T>
void Options::set(const std::string& key, const T& value)
{
    // The conversion runs before the lock is taken, so only the tree change is serialised.
    const std::string text = toString<T>(value);
    boost::mutex::scoped_lock lock(m_mutex);
    doSet(key, text);
}

void Options::set(const std::string& key, const char* value)
{
    set<std::string>(key, std::string(value != nullptr ? value : ""));
}

std::string Options::getCrypted(const std::string& key, const std::string& defaultValue) const
{
    boost::mutex::scoped_lock lock(m_mutex);
    std::string text;
    if (!doGetText(key, text)) {
        return defaultValue;
    }
    // A stored text that does not decode gives an empty string, not defaultValue.
    return decrypt(text);
}

void Options::setCrypted(const std::string& key, const std::string& value)
{
    const std::string text = encrypt(value);
    boost::mutex::scoped_lock lock(m_mutex);
    doSet(key, text);
}

std::string Options::encrypt(const std::string& text)
{
    static const char digits[] = "0123456789abcdef";
    // The offset, from 0 to 49, is the key position paired with the first byte and is written as
    // the first two hex digits.
    const size_t offset = static_cast<size_t>(std::rand()) % SCRAMBLER_KEY_LENGTH;
    std::string result;
    result.reserve(2 + 2 * text.size());
    // Example "ab" with offset 10: "0a", then 'a' XOR key[10] and 'b' XOR key[11], each as two
    // lowercase hex digits, six characters in all.
    result += digits[offset >> 4];
    result += digits[offset & 0xf];
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i])
                                   ^ static_cast<unsigned char>(SCRAMBLER_KEY[(i + offset) % SCRAMBLER_KEY_LENGTH]);
        result += digits[byte >> 4];
        result += digits[byte & 0xf];
    }
    return result;
}

std::string Options::decrypt(const std::string& text)
{
    // Two offset digits plus at least one byte give four characters; an odd length cannot be whole
    // pairs, and encrypt's output for an empty text also returns empty here.
    if (text.size() < 4 || text.size() % 2 != 0) {
        return std::string();
    }
    const int offset = hexPair(text, 0);
    if (offset < 0) {
        // The scrambled text itself never reaches the log.
        TV_LOG(LOG_DEBUG, L"Unable to decrypt password : magic number non a valid hexa data");
        return std::string();
    }
    std::string result;
    result.reserve(text.size() / 2 - 1);
    // position steps through the hex pairs while j counts decoded bytes, matching the index i that
    // encrypt used.
    for (size_t position = 2, j = 0; position < text.size(); position += 2, ++j) {
        const int value = hexPair(text, position);
        if (value < 0) {
            TV_LOG(LOG_DEBUG, L"Unable to decrypt password : non a valid hexa data at position %i",
                   static_cast<int>(position));
            return std::string();
        }
        result += static_cast<char>(value ^ static_cast<unsigned char>(
                                                SCRAMBLER_KEY[(static_cast<size_t>(offset) + j) % SCRAMBLER_KEY_LENGTH]));
    }
    return result;
}

// get and set are defined in this file only, so these instantiations are the types other files can
// link against.
template bool Options::get<bool>(const std::string&, const bool&) const;
template short Options::get<short>(const std::string&, const short&) const;
template unsigned short Options::get<unsigned short>(const std::string&, const unsigned short&) const;
template unsigned long Options::get<unsigned long>(const std::string&, const unsigned long&) const;
template std::string Options::get<std::string>(const std::string&, const std::string&) const;
template std::wstring Options::get<std::wstring>(const std::string&, const std::wstring&) const;
template pt::ptime Options::get<pt::ptime>(const std::string&, const pt::ptime&) const;
template pt::time_duration Options::get<pt::time_duration>(const std::string&, const pt::time_duration&) const;

template void Options::set<bool>(const std::string&, const bool&);
template void Options::set<short>(const std::string&, const short&);
template void Options::set<unsigned short>(const std::string&, const unsigned short&);
template void Options::set<unsigned long>(const std::string&, const unsigned long&);
template void Options::set<std::string>(const std::string&, const std::string&);
template void Options::set<std::wstring>(const std::string&, const std::wstring&);
template void Options::set<pt::ptime>(const std::string&, const pt::ptime&);
template void Options::set<pt::time_duration>(const std::string&, const pt::time_duration&);

} // namespace Tirovander
