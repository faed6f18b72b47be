/*
 * Checks how XmlPathTreeRunner::runXmlList walks a path of action objects from an element and
 * appends the text it stores to a caller's list. The helpers below wrap each action kind in a
 * shared pointer, so a path is written as a brace list of steps. A table over a keyed dictionary
 * fixes what the steps return on a match, a miss, or an element without text. A second test shows
 * that output is appended to and that one action can sit in several paths. The last test reads a
 * property list installed on the system.
 */
#include <gtest/gtest.h>

#include <glob.h>
#include <boost/make_shared.hpp>
#include <tinyxml.h>

#include "support/LogCapture.h"
#include "system/FilesystemUtility.h"
#include "system/XmlPathTree.h"

using namespace Tirovander;

namespace {

// A step is held by a shared pointer to const, so the same action object can appear in more than
// one path; the second test does this with one store.
typedef boost::shared_ptr<const XmlPathTreeAction> Step;

Step firstChild(const std::string& name) { return boost::make_shared<XmlPathTreeActionFirstChild>(name); }
Step nextSibling(const std::string& name) { return boost::make_shared<XmlPathTreeActionNextSibling>(name); }
// Moves to a sibling with this name whose text equals text. The stores in the table show that the
// key element itself becomes current, and nextSibling then steps onto its value.
Step findSibling(const std::string& name, const std::string& text)
{
    return boost::make_shared<XmlPathTreeActionFindSibling>(name, text);
}
Step equalValue(const std::string& text) { return boost::make_shared<XmlPathTreeActionEqualValue>(text); }
Step storeValue() { return boost::make_shared<XmlPathTreeActionStoreValue>(); }
Step rootFirstChild(const std::string& name) { return boost::make_shared<XmlPathTreeActionRootFirstChild>(name); }

} // namespace

TEST(XmlPathTree, PathsOverKeyedValues)
{
    TiXmlDocument document;
    // The third argument keeps white space, so the string "x " keeps its trailing blank for the
    // equality case.
    ASSERT_TRUE(FilesystemUtility::loadXmlText(document,
                                               "<dict><key>a</key><string>1</string><key>b</key><string>2</string>"
                                               "<key>x</key><string>x </string><key>e</key><empty/></dict>",
                                               true));
    struct Case
    {
        const char* name;
        XmlPath path;
        bool result;
        // Values the path should have appended, in the order its stores ran.
        std::list<std::string> stored;
    };
    const std::vector<Case> cases = {
        {"value under b", {findSibling("key", "b"), nextSibling("string"), storeValue()}, true, {"2"}},
        {"no key c", {findSibling("key", "c"), nextSibling("string"), storeValue()}, false, {}},
        {"element without text", {findSibling("key", "e"), nextSibling("empty"), storeValue()}, false, {}},
        {"two stores in path order",
         {findSibling("key", "b"), storeValue(), nextSibling("string"), storeValue()},
         true,
         {"b", "2"}},
        {"first store kept when the path fails later",
         {findSibling("key", "a"), storeValue(), nextSibling("missing"), storeValue()},
         false,
         {"a"}},
        {"a trailing blank is not equal", {findSibling("key", "x"), nextSibling("string"), equalValue("x")}, false, {}},
        {"equal value", {findSibling("key", "a"), nextSibling("string"), equalValue("1")}, true, {}},
        {"root first child moves nowhere", {rootFirstChild("dict"), rootFirstChild("plist")}, true, {}},
        {"names are case-sensitive", {firstChild("KEY")}, false, {}},
        {"empty path", {}, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::list<std::string> output;
        // Each case starts from an empty list. A false result does not undo earlier stores: in the
        // fifth case "a" stays after a later step fails.
        EXPECT_EQ(c.result, XmlPathTreeRunner::runXmlList(c.path, output, document.RootElement()));
        EXPECT_EQ(c.stored, output);
    }
}

TEST(XmlPathTree, OutputIsAppendedToAndActionsShareable)
{
    TiXmlDocument document;
    ASSERT_TRUE(FilesystemUtility::loadXmlText(document, "<a><b>one</b><b>two</b></a>"));
    const Step store = storeValue();
    const XmlPath first = {firstChild("b"), store};
    const XmlPath second = {firstChild("b"), nextSibling("b"), store};
    // The list starts non-empty to show that runXmlList appends after what is there. The shared
    // store then adds "one" and "two" in call order.
    std::list<std::string> output = {"before"};
    EXPECT_TRUE(XmlPathTreeRunner::runXmlList(first, output, document.RootElement()));
    EXPECT_TRUE(XmlPathTreeRunner::runXmlList(second, output, document.RootElement()));
    EXPECT_EQ((std::list<std::string>{"before", "one", "two"}), output);
    // Sharing the step across two paths leaves its kind unchanged.
    EXPECT_EQ(XmlPathTreeAction::STORE_VALUE, store->action());
}

// A property list as a Debian package ships it (cmake-data's bundle template).
TEST(XmlPathTree, ReadsAnInstalledPropertyList)
{
    LogCapture log("tv-plist");
    glob_t found;
    // The first match is used; globfree releases the matches only after that path has been copied
    // into file.
    ASSERT_EQ(0, ::glob("/usr/share/cmake-*/Templates/AppleInfo.plist", 0, nullptr, &found))
        << "cmake-data is not installed (scripts/setup.sh)";
    const std::string file = found.gl_pathv[0];
    globfree(&found);

    TiXmlDocument document;
    ASSERT_TRUE(FilesystemUtility::loadXmlFile(document, file)) << document.ErrorDesc();
    TiXmlElement* plist = document.RootElement();
    ASSERT_EQ(std::string("plist"), plist->Value());

    std::list<std::string> output;
    const XmlPath path = {firstChild("dict"), findSibling("key", "CFBundlePackageType"), nextSibling("string"),
                          storeValue()};
    EXPECT_TRUE(XmlPathTreeRunner::runXmlList(path, output, plist));
    const XmlPath version = {firstChild("dict"), findSibling("key", "CFBundleInfoDictionaryVersion"),
                             nextSibling("string"), equalValue("6.0"), storeValue()};
    // equalValue passes only on exactly "6.0", after which the store appends that same text.
    EXPECT_TRUE(XmlPathTreeRunner::runXmlList(version, output, plist));
    // A boolean value is an element of its own, without text.
    const XmlPath mapped = {firstChild("dict"), findSibling("key", "CSResourcesFileMapped"), nextSibling("true"),
                            storeValue()};
    // The true element has no text, so its store fails and the path returns false. Output keeps
    // just the values the first two paths stored.
    EXPECT_FALSE(XmlPathTreeRunner::runXmlList(mapped, output, plist));
    EXPECT_EQ((std::list<std::string>{"APPL", "6.0"}), output);
}
