// HTML character references in news titles, decoded with one process-wide table.
#include "xml/RSSHelper.h"

#include <cstdlib>
#include <mutex>

#include "system/StringHelper.h"

namespace Tirovander {

namespace {

// One row of the named-reference table: the name as written between "&" and ";" without either,
// and the Unicode code point it decodes to.
struct NamedEntity
{
    const char* name;
    unsigned int codePoint;
};

// HTML 4.01 (HTMLlat1, HTMLsymbol, HTMLspecial), with "apos", and "lang" and "rang" as the
// mathematical angle brackets.
const NamedEntity NAMED_ENTITIES[] = {
    {"AElig", 198}, {"Aacute", 193}, {"Acirc", 194}, {"Agrave", 192}, {"Alpha", 913}, {"Aring", 197},
    {"Atilde", 195}, {"Auml", 196}, {"Beta", 914}, {"Ccedil", 199}, {"Chi", 935}, {"Dagger", 8225},
    {"Delta", 916}, {"ETH", 208}, {"Eacute", 201}, {"Ecirc", 202}, {"Egrave", 200}, {"Epsilon", 917},
    {"Eta", 919}, {"Euml", 203}, {"Gamma", 915}, {"Iacute", 205}, {"Icirc", 206}, {"Igrave", 204},
    {"Iota", 921}, {"Iuml", 207}, {"Kappa", 922}, {"Lambda", 923}, {"Mu", 924}, {"Ntilde", 209},
    {"Nu", 925}, {"OElig", 338}, {"Oacute", 211}, {"Ocirc", 212}, {"Ograve", 210}, {"Omega", 937},
    {"Omicron", 927}, {"Oslash", 216}, {"Otilde", 213}, {"Ouml", 214}, {"Phi", 934}, {"Pi", 928},
    {"Prime", 8243}, {"Psi", 936}, {"Rho", 929}, {"Scaron", 352}, {"Sigma", 931}, {"THORN", 222},
    {"Tau", 932}, {"Theta", 920}, {"Uacute", 218}, {"Ucirc", 219}, {"Ugrave", 217}, {"Upsilon", 933},
    {"Uuml", 220}, {"Xi", 926}, {"Yacute", 221}, {"Yuml", 376}, {"Zeta", 918}, {"aacute", 225},
    {"acirc", 226}, {"acute", 180}, {"aelig", 230}, {"agrave", 224}, {"alefsym", 8501}, {"alpha", 945},
    {"amp", 38}, {"and", 8743}, {"ang", 8736}, {"apos", 39}, {"aring", 229}, {"asymp", 8776},
    {"atilde", 227}, {"auml", 228}, {"bdquo", 8222}, {"beta", 946}, {"brvbar", 166}, {"bull", 8226},
    {"cap", 8745}, {"ccedil", 231}, {"cedil", 184}, {"cent", 162}, {"chi", 967}, {"circ", 710},
    {"clubs", 9827}, {"cong", 8773}, {"copy", 169}, {"crarr", 8629}, {"cup", 8746}, {"curren", 164},
    {"dArr", 8659}, {"dagger", 8224}, {"darr", 8595}, {"deg", 176}, {"delta", 948}, {"diams", 9830},
    {"divide", 247}, {"eacute", 233}, {"ecirc", 234}, {"egrave", 232}, {"empty", 8709}, {"emsp", 8195},
    {"ensp", 8194}, {"epsilon", 949}, {"equiv", 8801}, {"eta", 951}, {"eth", 240}, {"euml", 235},
    {"euro", 8364}, {"exist", 8707}, {"fnof", 402}, {"forall", 8704}, {"frac12", 189}, {"frac14", 188},
    {"frac34", 190}, {"frasl", 8260}, {"gamma", 947}, {"ge", 8805}, {"gt", 62}, {"hArr", 8660},
    {"harr", 8596}, {"hearts", 9829}, {"hellip", 8230}, {"iacute", 237}, {"icirc", 238}, {"iexcl", 161},
    {"igrave", 236}, {"image", 8465}, {"infin", 8734}, {"int", 8747}, {"iota", 953}, {"iquest", 191},
    {"isin", 8712}, {"iuml", 239}, {"kappa", 954}, {"lArr", 8656}, {"lambda", 955}, {"lang", 10216},
    {"laquo", 171}, {"larr", 8592}, {"lceil", 8968}, {"ldquo", 8220}, {"le", 8804}, {"lfloor", 8970},
    {"lowast", 8727}, {"loz", 9674}, {"lrm", 8206}, {"lsaquo", 8249}, {"lsquo", 8216}, {"lt", 60},
    {"macr", 175}, {"mdash", 8212}, {"micro", 181}, {"middot", 183}, {"minus", 8722}, {"mu", 956},
    {"nabla", 8711}, {"nbsp", 160}, {"ndash", 8211}, {"ne", 8800}, {"ni", 8715}, {"not", 172},
    {"notin", 8713}, {"nsub", 8836}, {"ntilde", 241}, {"nu", 957}, {"oacute", 243}, {"ocirc", 244},
    {"oelig", 339}, {"ograve", 242}, {"oline", 8254}, {"omega", 969}, {"omicron", 959}, {"oplus", 8853},
    {"or", 8744}, {"ordf", 170}, {"ordm", 186}, {"oslash", 248}, {"otilde", 245}, {"otimes", 8855},
    {"ouml", 246}, {"para", 182}, {"part", 8706}, {"permil", 8240}, {"perp", 8869}, {"phi", 966},
    {"pi", 960}, {"piv", 982}, {"plusmn", 177}, {"pound", 163}, {"prime", 8242}, {"prod", 8719},
    {"prop", 8733}, {"psi", 968}, {"quot", 34}, {"rArr", 8658}, {"radic", 8730}, {"rang", 10217},
    {"raquo", 187}, {"rarr", 8594}, {"rceil", 8969}, {"rdquo", 8221}, {"real", 8476}, {"reg", 174},
    {"rfloor", 8971}, {"rho", 961}, {"rlm", 8207}, {"rsaquo", 8250}, {"rsquo", 8217}, {"sbquo", 8218},
    {"scaron", 353}, {"sdot", 8901}, {"sect", 167}, {"shy", 173}, {"sigma", 963}, {"sigmaf", 962},
    {"sim", 8764}, {"spades", 9824}, {"sub", 8834}, {"sube", 8838}, {"sum", 8721}, {"sup", 8835},
    {"sup1", 185}, {"sup2", 178}, {"sup3", 179}, {"supe", 8839}, {"szlig", 223}, {"tau", 964},
    {"there4", 8756}, {"theta", 952}, {"thetasym", 977}, {"thinsp", 8201}, {"thorn", 254}, {"tilde", 732},
    {"times", 215}, {"trade", 8482}, {"uArr", 8657}, {"uacute", 250}, {"uarr", 8593}, {"ucirc", 251},
    {"ugrave", 249}, {"uml", 168}, {"upsih", 978}, {"upsilon", 965}, {"uuml", 252}, {"weierp", 8472},
    {"xi", 958}, {"yacute", 253}, {"yen", 165}, {"yuml", 255}, {"zeta", 950}, {"zwj", 8205},
    {"zwnj", 8204},
};

// Bounds on the text between "&" and ";" that convertAllHTMLEntities will look up; "lt" and "gt"
// have 2 characters, "thetasym" and "alefsym" have 8 and 7. A decimal reference fits only with at
// most 7 digits: "&#1234567;" is tried, "&#12345678;" is copied as it is.
const std::size_t SHORTEST_NAME = 2;
const std::size_t LONGEST_NAME = 8;

// Lets initNamedEntities fill the map exactly once across all threads; every other caller waits
// until that fill has finished.
std::once_flag g_entitiesFilled;

} // namespace

// Name-to-code-point map filled from NAMED_ENTITIES; it is only read after initNamedEntities has
// returned.
std::map<std::string, unsigned int> RSSHelper::m_HTMLEntities;
// Set to true inside the once-only fill, after the map holds the whole table.
bool RSSHelper::m_HTMLInitialized = false;

// Called at the start of both conversion functions, so neither of them needs an earlier setup
// call.
void RSSHelper::initNamedEntities()
{
    // Two news threads may convert their first title at the same time.
    std::call_once(g_entitiesFilled, [] {
        m_HTMLEntities.clear();
        for (const NamedEntity& entity : NAMED_ENTITIES) {
            // Filled with operator[], so a name listed twice would keep the code point of its last
            // row.
            m_HTMLEntities[entity.name] = entity.codePoint;
        }
        m_HTMLInitialized = true;
    });
}

// Named lookup first, and it is case-sensitive: "Eacute" gives 201 and "eacute" gives 233. A name
// that is not in the map is then tried as a decimal reference. codePoint is written only when the
// function returns true.
bool RSSHelper::unicodeFromHTMLEntity(const std::string& name, unsigned int& codePoint)
{
    initNamedEntities();
    const auto found = m_HTMLEntities.find(name);
    if (found != m_HTMLEntities.end()) {
        codePoint = found->second;
        return true;
    }
    // Requires "#" followed by at least one digit and nothing else, so "#" alone, "#x41" and
    // "#12a" all return false; leading zeros pass, so "#0233" gives 233.
    if (name.size() > 1 && name[0] == '#' && name.find_first_not_of("0123456789", 1) == std::string::npos) {
        codePoint = static_cast<unsigned int>(std::atoi(name.c_str() + 1));
        return true;
    }
    return false;
}

std::string RSSHelper::convertAllHTMLEntities(const std::string& text)
{
    initNamedEntities();
    std::string result;
    std::size_t position = 0;
    while (position < text.size()) {
        // Text up to the next "&" is copied unchanged; an input with no "&" is returned whole, and
        // an empty input returns an empty string.
        const std::size_t ampersand = text.find('&', position);
        if (ampersand == std::string::npos) {
            result.append(text, position, std::string::npos);
            break;
        }
        // The search for ";" starts at the "&" itself. For "&amp;" at position 0 the semicolon is
        // at 4, so length is 4 - 0 - 1 = 3 and "amp" is looked up.
        const std::size_t semicolon = text.find(';', ampersand);
        // A length of 0 when there is no ";" makes the check below fail, so a trailing "&" without
        // one is copied as plain text.
        const std::size_t length = semicolon == std::string::npos ? 0 : semicolon - ampersand - 1;
        unsigned int codePoint = 0;
        if (semicolon != std::string::npos && length >= SHORTEST_NAME && length <= LONGEST_NAME
            && unicodeFromHTMLEntity(text.substr(ampersand + 1, length), codePoint)) {
            result.append(text, position, ampersand - position);
            // A reference to a surrogate stands for no character: it alone is replaced, as
            // one past U+10FFFF is.
            if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
                codePoint = '?';
            }
            // The code point is converted as one wide character through StringHelper::toUtf8Str
            // and appended as UTF-8.
            result += StringHelper::toUtf8Str(std::wstring(1, static_cast<wchar_t>(codePoint)));
            // Resumes after the ";" so the decoded text is not scanned again; "&amp;lt;" therefore
            // gives "&lt;" and not "<".
            position = semicolon + 1;
        } else {
            // Every "&" gets its own try: "&&amp;" gives "&&".
            result.append(text, position, ampersand + 1 - position);
            // Only the "&" is consumed. For "AT&T; x" the "&" is at 2 and the ";" at 4, giving a
            // length of 1, so "AT&" is copied and scanning resumes at "T; x".
            position = ampersand + 1;
        }
    }
    return result;
}

} // namespace Tirovander
