/*
 * Exercises the patch-definition model directly, with no XML involved. A PatchDefinition registers
 * components with two flags and a language condition, and each component has a
 * ComponentPatchDefinitionList of patches keyed by starting version. Translation maps and
 * PatchArchive entries are tested too; archive sizes sum into patch sizes and weights. Each test
 * builds its objects by hand, marks the log, then checks the returned value and the exact lines a
 * refused call writes. The size tests follow the chain of patches from a start version, which
 * stops at a gap, at the target or at a version already visited.
 */
#include <gtest/gtest.h>

#include "DefinitionsTestSupport.h"
#include "update/PatchDefinition.h"

using namespace Tirovander;
using defs_test::langs;

namespace {

// Gives these tests the shared definitions setup under their own suite name; it adds no members.
class PatchDefinitionModel : public defs_test::DefinitionsTest
{
};

// Sets only the two sizes, so crc, entries count and mirror list keep the zero and empty defaults
// that NewObjectsAreEmpty checks.
PatchArchive archive(std::int64_t compressed, std::int64_t uncompressed)
{
    PatchArchive a;
    a.setCompressedSize(compressed);
    a.setUncompressedSize(uncompressed);
    return a;
}

TEST_F(PatchDefinitionModel, NewObjectsAreEmpty)
{
    PatchDefinition definition;
    EXPECT_TRUE(definition.getGameVersionAfterPatch().isEmpty());
    EXPECT_TRUE(definition.getTirovanderExpectedVersion().isEmpty());
    EXPECT_EQ(L"", definition.getTirovanderDownloadUrl());
    EXPECT_TRUE(definition.getComponentsList().empty());

    PatchArchive a;
    EXPECT_EQ(0u, a.getCrc());
    EXPECT_EQ(0, a.getEntriesCount());
    EXPECT_EQ(0, a.getCompressedSize());
    EXPECT_EQ(0, a.getUnCompressedSize());
    EXPECT_TRUE(a.getUrls().empty());
}

TEST_F(PatchDefinitionModel, RegisteringAComponentTwice)
{
    PatchDefinition definition;
    // The first registration fixes the flags and the condition. A repeat with the same flags
    // succeeds but changes nothing, so the German-only set from this condition survives the French
    // one below.
    EXPECT_TRUE(definition.registerComponent(L"core", false, true, L"lang=='de'"));
    markLog();
    EXPECT_TRUE(definition.registerComponent(L"core", false, true, L"lang=='fr'"));
    EXPECT_EQ(langs({i18n::DE}), definition.getComponentPatchesList(L"core")->languages());
    // A repeat with equal flags writes no line at all, not even a warning.
    EXPECT_TRUE(newLines().empty()) << newLogText();

    // Changing the flags is refused with one ERROR line naming the installationOptional value
    // asked for, and the first registration's flag stays in force.
    EXPECT_FALSE(definition.registerComponent(L"core", true, false, L""));
    EXPECT_EQ(1u, newLinesContaining("ERROR").size()) << newLogText();
    EXPECT_EQ(1u, newLinesContaining("Unable to register component core with installationOptional = true : conflict "
                                      "with previous register")
                      .size())
        << newLogText();
    EXPECT_FALSE(definition.getComponentPatchesList(L"core")->isInstallationOptional());
}

TEST_F(PatchDefinitionModel, ConditionDecidesTheAdmittedLanguages)
{
    PatchDefinition definition;
    // With its second flag false, "none" admits no language even though its condition names fr;
    // the other three have it true and follow their conditions.
    ASSERT_TRUE(definition.registerComponent(L"none", true, false, L"lang=='fr'"));
    ASSERT_TRUE(definition.registerComponent(L"one", true, true, L"lang=='it'"));
    ASSERT_TRUE(definition.registerComponent(L"jp", true, true, L"lang=='jp'"));
    ASSERT_TRUE(definition.registerComponent(L"most", true, true, L"lang!='en'"));
    markLog();
    // A malformed condition does not refuse the component: it is registered, logged once, and
    // admits no language.
    ASSERT_TRUE(definition.registerComponent(L"bad", true, true, L"lang=='fr'x"));
    EXPECT_EQ(1u, newLinesContaining("Component bad : Malformed condidion lang=='fr'x").size()) << newLogText();

    EXPECT_TRUE(definition.getComponentPatchesList(L"none")->languages().empty());
    EXPECT_EQ(langs({i18n::IT}), definition.getComponentPatchesList(L"one")->languages());
    // The variable holds the table's code: "jp" is no code.
    EXPECT_TRUE(definition.getComponentPatchesList(L"jp")->languages().empty());
    // lang!='en' admits every code of the table except en's, which here are 1 to 7.
    EXPECT_EQ(langs({1, 2, 3, 4, 5, 6, 7}), definition.getComponentPatchesList(L"most")->languages());
    EXPECT_TRUE(definition.getComponentPatchesList(L"bad")->languages().empty());
}

TEST_F(PatchDefinitionModel, PatchOfAnUnregisteredComponentIsRefused)
{
    PatchDefinition definition;
    markLog();
    EXPECT_FALSE(definition.registerComponentPatch(L"ghost", Version(L"1.0"), Version(L"1.1")));
    EXPECT_EQ(1u,
              newLinesContaining(
                  "Unable to register a component patch for a component that has not been registered : ghost")
                  .size())
        << newLogText();
}

TEST_F(PatchDefinitionModel, OnePatchPerStartingVersion)
{
    PatchDefinition definition;
    ASSERT_TRUE(definition.registerComponent(L"core", false, false, L""));
    // Registration returns the stored patch object, so callers can add archives to it directly, as
    // the size tests do.
    boost::shared_ptr<ComponentPatchDefinition> first =
        definition.registerComponentPatch(L"core", Version(L"1.0"), Version(L"1.1"));
    ASSERT_TRUE(first);
    EXPECT_EQ(L"core", first->getComponentName());
    markLog();
    // A second patch from the same start with a different end is refused, and the line names the
    // stored end first.
    EXPECT_FALSE(definition.registerComponentPatch(L"core", Version(L"1.0"), Version(L"1.2")));
    EXPECT_EQ(1u, newLinesContaining("Error in patches list for component core : current version is '1.1', but "
                                      "trying to register a patch from '1.0' to '1.2'")
                      .size())
        << newLogText();
    // The same patch again (1.0.0 equals 1.0) is the existing object.
    EXPECT_EQ(first, definition.registerComponentPatch(L"core", Version(L"1.0.0"), Version(L"1.1-b")));
    // Patches are found by starting version only: asking for 1.1, the end of the stored patch,
    // gives null.
    EXPECT_EQ(first, definition.getComponentPatchesList(L"core")->getPatchFromVersion(Version(L"1.0")));
    EXPECT_FALSE(definition.getComponentPatchesList(L"core")->getPatchFromVersion(Version(L"1.1")));

    ComponentPatchDefinitionList list(L"x", false, {});
    list.registerComponentPatchDefinition(Version(L"empty"), Version(L"1.0"));
    markLog();
    // The patch stored from "empty" is found when checking from 0.0, so the two compare equal. Its
    // end 1.0 differs from 2.0, so the check fails and the line quotes the stored texts.
    EXPECT_FALSE(list.checkVersionsIntegrity(Version(L"0.0"), Version(L"2.0")));
    EXPECT_EQ(1u, newLinesContaining("current version is '1.0', but trying to register a patch from 'empty' to '2.0'")
                      .size())
        << newLogText();
    // The same end passes, and a start with no stored patch (3.0) passes whatever the end.
    EXPECT_TRUE(list.checkVersionsIntegrity(Version(L"0.0"), Version(L"1.0")));
    EXPECT_TRUE(list.checkVersionsIntegrity(Version(L"3.0"), Version(L"2.0")));
}

TEST_F(PatchDefinitionModel, PatchesAreListedByStartingVersion)
{
    // Registered out of order, the patches come back from getAllPatches sorted by version value,
    // so 1.10 follows 1.2 where a text sort would put it after 1.1.
    ComponentPatchDefinitionList list(L"core", false, {});
    list.registerComponentPatchDefinition(Version(L"1.2"), Version(L"1.3"));
    list.registerComponentPatchDefinition(Version(L"1.0"), Version(L"1.1"));
    list.registerComponentPatchDefinition(Version(L"1.10"), Version(L"1.11"));
    list.registerComponentPatchDefinition(Version(L"1.1"), Version(L"1.2"));
    std::vector<std::wstring> order;
    for (const auto& patch : list.getAllPatches())
        order.push_back(patch->getVersionBeforePatch().string());
    EXPECT_EQ((std::vector<std::wstring>{L"1.0", L"1.1", L"1.2", L"1.10"}), order);
}

TEST_F(PatchDefinitionModel, SizesFollowTheChainUpToAGapOrALoop)
{
    ComponentPatchDefinitionList list(L"core", false, {});
    list.registerComponentPatchDefinition(Version(L"1.0"), Version(L"1.1"))->addArchive(archive(10, 100));
    list.registerComponentPatchDefinition(Version(L"1.1"), Version(L"1.2"))->addArchive(archive(20, 200));
    list.registerComponentPatchDefinition(Version(L"1.3"), Version(L"1.4"))->addArchive(archive(40, 400));
    // From 1.0 the chain takes 1.0→1.1 (10) and 1.1→1.2 (20), then finds no patch from 1.2 and
    // stops at 30; 1.3→1.4 is never reached. Uncompressed follows the same path: 100 + 200.
    EXPECT_EQ(30, list.getCompressedSize(Version(L"1.0"), Version(L"1.4")));
    EXPECT_EQ(300, list.getUncompressedSize(Version(L"1.0"), Version(L"1.4")));
    EXPECT_EQ(10, list.getCompressedSize(Version(L"1.0"), Version(L"1.1")));
    // A start equal to the target adds nothing.
    EXPECT_EQ(0, list.getCompressedSize(Version(L"1.1"), Version(L"1.1")));
    // A target no patch reaches still counts every patch on the way: 1.3→1.4 gives 40, then there
    // is no patch from 1.4.
    EXPECT_EQ(40, list.getCompressedSize(Version(L"1.3"), Version(L"9.0")));

    ComponentPatchDefinitionList loop(L"loop", false, {});
    loop.registerComponentPatchDefinition(Version(L"1.0"), Version(L"1.1"))->addArchive(archive(1, 1));
    loop.registerComponentPatchDefinition(Version(L"1.1"), Version(L"1.0"))->addArchive(archive(2, 2));
    loop.registerComponentPatchDefinition(Version(L"2.0"), Version(L"2.0"))->addArchive(archive(4, 4));
    // 1.0→1.1 (1) then 1.1→1.0 (2) lead back to a visited version, and the walk stops at 3 instead
    // of looping.
    EXPECT_EQ(3, loop.getCompressedSize(Version(L"1.0"), Version(L"5.0")));
    // A patch that ends where it started is counted once: 4.
    EXPECT_EQ(4, loop.getUncompressedSize(Version(L"2.0"), Version(L"5.0")));
}

TEST_F(PatchDefinitionModel, ArchivesAddUpInSixtyFourBits)
{
    ComponentPatchDefinition patch(L"core", Version(L"1.0"), Version(L"1.1"));
    patch.addArchive(archive(1, 9));
    patch.addArchive(archive(2, 15));
    // An archive's weight is its uncompressed size divided by ten, rounded down: 9 gives 0 and 15
    // gives 1, so the patch weighs 1. The next line's 25 gives 2.
    EXPECT_EQ(1, patch.getWeight());
    EXPECT_EQ(3, patch.getCompressedSize());
    EXPECT_EQ(24, patch.getUncompressedSize());
    EXPECT_EQ(2u, patch.getArchivesCount());
    EXPECT_EQ(2, archive(0, 25).getWeight());

    // Each of these sizes fits in 32 bits unsigned, but two of them sum to 8589934590, so patch
    // totals must be kept in 64 bits; the weight adds 429496729 per archive.
    patch.addArchive(archive(4294967295LL, 4294967295LL));
    patch.addArchive(archive(4294967295LL, 4294967295LL));
    EXPECT_EQ(3 + 2 * 4294967295LL, patch.getCompressedSize());
    EXPECT_EQ(24 + 2 * 4294967295LL, patch.getUncompressedSize());
    EXPECT_EQ(1 + 2 * 429496729LL, patch.getWeight());
}

TEST_F(PatchDefinitionModel, ArchiveKeepsItsMirrorsInOrder)
{
    PatchArchive a;
    // The largest 32-bit crc must come back as the same unsigned value.
    a.setCrc(0xFFFFFFFFul);
    a.setEntriesCount(12);
    a.addUrl(L"http://b");
    a.addUrl(L"http://a");
    ComponentPatchDefinition patch(L"core", Version(L"1.0"), Version(L"1.1"));
    patch.addArchive(a);
    const PatchArchive& stored = patch.getArchives().at(0);
    EXPECT_EQ(0xFFFFFFFFul, stored.getCrc());
    EXPECT_EQ(12, stored.getEntriesCount());
    // Mirrors stay in the order they were added, not sorted: b before a.
    EXPECT_EQ((std::list<std::wstring>{L"http://b", L"http://a"}), stored.getUrls());
}

TEST_F(PatchDefinitionModel, Translations)
{
    PatchDefinition definition;
    boost::shared_ptr<NameTranslationMap> map = definition.registerComponentTranslation(L"core");
    // Registering translations twice gives the same map, and looking up a component that has none
    // gives null.
    EXPECT_EQ(map, definition.registerComponentTranslation(L"core"));
    EXPECT_EQ(map, definition.getComponentTranslations(L"core"));
    EXPECT_FALSE(definition.getComponentTranslations(L"other"));
    // Translations alone do not make a component.
    EXPECT_TRUE(definition.getComponentsList().empty());

    // Codes are checked against the language table and case matters, so "xx" and "FR" are refused.
    // A second "fr" replaces the first, and "jp" is stored under i18n::JA, leaving two entries.
    EXPECT_FALSE(map->addTranslation(L"xx", L"Nope"));
    EXPECT_FALSE(map->addTranslation(L"FR", L"Nope"));
    EXPECT_TRUE(map->addTranslation(L"fr", L"Jeu"));
    EXPECT_TRUE(map->addTranslation(L"fr", L"Jeu de base"));
    EXPECT_TRUE(map->addTranslation(L"jp", L"ゲーム"));
    EXPECT_EQ(L"Jeu de base", map->getTranslation(i18n::FR, L"core"));
    EXPECT_EQ(L"ゲーム", map->getTranslation(i18n::JA, L"core"));
    // A language with no entry gets back the default passed in, here the component's own name.
    EXPECT_EQ(L"core", map->getTranslation(i18n::DE, L"core"));
    EXPECT_EQ(2u, map->translations().size());
}

TEST_F(PatchDefinitionModel, ComponentsAreListedInNameOrder)
{
    PatchDefinition definition;
    for (const wchar_t* name : {L"voices", L"core", L"Zeta", L"éclair", L"alpha"})
        ASSERT_TRUE(definition.registerComponent(name, false, false, L""));
    // Names sort by wide-character value: capital Z comes before any lower-case letter, and
    // "éclair", whose first character lies above the ASCII range, comes last.
    EXPECT_EQ((std::list<std::wstring>{L"Zeta", L"alpha", L"core", L"voices", L"éclair"}),
              definition.getComponentsList());
    // An unknown component gives a null list pointer, not an empty list.
    EXPECT_FALSE(definition.getComponentPatchesList(L"missing"));
}

} // namespace
