/*
 * Tests Component's bookkeeping of patches, versions, languages, translated names and copies
 * without running an update. patch() builds a definition for component "comp" and, when asked,
 * adds one archive of a given uncompressed size so the patch gets a weight. Registration accepts
 * only a patch whose start version equals the version the already registered patches lead to.
 * notifyPatchApplied accepts only the very first pending object. Rejected calls leave the log
 * lines checked here.
 */
#include <boost/make_shared.hpp>
#include <gtest/gtest.h>

#include "support/LogCapture.h"
#include "i18n/i18n.h"
#include "update/Component.h"

using namespace Tirovander;

namespace {

// A locale source that finds nothing, so the results do not depend on the machine's locale.
bool noSystemLocale(std::wstring&)
{
    return false;
}

Component::PatchPtr patch(const wchar_t* from, const wchar_t* to, int uncompressed = 0)
{
    auto p = boost::make_shared<ComponentPatchDefinition>(L"comp", Version(from), Version(to));
    // With zero, no archive is added and the patch weighs nothing.
    if (uncompressed > 0) {
        PatchArchive archive;
        archive.setUncompressedSize(uncompressed);
        p->addArchive(archive);
    }
    return p;
}

} // namespace

TEST(Component, NewComponentAcceptsOnlyPatchesFromItsVersion)
{
    LogCapture log("tv-component");
    Component component(L"comp", Version(L"empty"));
    EXPECT_TRUE(component.isEnabled());
    EXPECT_FALSE(component.isOptional());
    // The chain must start at the current version "empty", so a patch from 1.0 is refused.
    EXPECT_FALSE(component.registerAvailablePatch(patch(L"1.0", L"1.1")));
    EXPECT_TRUE(component.registerAvailablePatch(patch(L"empty", L"1.0")));
    EXPECT_EQ(Version(L"1.0"), component.getVersionAvailableWithPatches());
    EXPECT_EQ(Version(L"empty"), component.getCurrentVersion());
    EXPECT_FALSE(component.registerAvailablePatch(Component::PatchPtr()));
    EXPECT_EQ(1u, log.linesContaining("Trying to register a null patch").size());
    EXPECT_EQ(1u, log.linesContaining("Component comp : bypassing patch from 1.0 => 1.1 : potential version is empty").size());
}

TEST(Component, SamePatchTwiceIsBypassed)
{
    LogCapture log("tv-component");
    Component component(L"comp", Version(L"1.0"));
    Component::PatchPtr p = patch(L"1.0", L"1.1");
    EXPECT_TRUE(component.registerAvailablePatch(p));
    // The first registration moved the potential version to 1.1, so the same patch from 1.0 no
    // longer fits.
    EXPECT_FALSE(component.registerAvailablePatch(p));
    EXPECT_EQ(1u, log.linesContaining("bypassing patch from 1.0 => 1.1 : potential version is 1.1").size());
}

TEST(Component, PatchChainAppliedInOrderOnly)
{
    LogCapture log("tv-component");
    Component component(L"comp", Version(L"1.0"));
    Component::PatchPtr first = patch(L"1.0", L"1.1", 25);
    Component::PatchPtr second = patch(L"1.1", L"1.2", 100);
    ASSERT_TRUE(component.registerAvailablePatch(first));
    ASSERT_TRUE(component.registerAvailablePatch(second));
    EXPECT_EQ(Version(L"1.2"), component.getVersionAvailableWithPatches());
    EXPECT_EQ(2, component.getPatchesToApplyCount());
    // The figures fit one tenth of each archive's uncompressed size, rounded down: 25 gives 2, 100
    // gives 10, 12 in all.
    EXPECT_EQ(12, component.getPatchesToApplyWeight());
    EXPECT_EQ(first, component.getNextPatchToApply());

    // Out of order: the second patch is refused and the version stays 1.0.
    EXPECT_FALSE(component.notifyPatchApplied(second));
    EXPECT_EQ(1u, log.linesContaining("patch applied is not the first available patch").size());
    // Equal versions are not enough: it must be the very object.
    EXPECT_FALSE(component.notifyPatchApplied(patch(L"1.0", L"1.1")));
    EXPECT_EQ(Version(L"1.0"), component.getCurrentVersion());

    EXPECT_TRUE(component.notifyPatchApplied(first));
    EXPECT_EQ(Version(L"1.1"), component.getCurrentVersion());
    EXPECT_EQ(1, component.getPatchesToApplyCount());
    EXPECT_EQ(second, component.getNextPatchToApply());
    EXPECT_EQ(1u, log.linesContaining("Patch applied to component 'comp'. Version is now 1.1").size());

    EXPECT_TRUE(component.notifyPatchApplied(second));
    // With nothing pending, the next patch is null and a further notification is refused.
    EXPECT_FALSE(component.getNextPatchToApply());
    EXPECT_FALSE(component.notifyPatchApplied(second));
}

TEST(Component, SetCurrentVersionDropsPendingPatches)
{
    LogCapture log("tv-component");
    Component component(L"comp", Version(L"1.0"));
    ASSERT_TRUE(component.registerAvailablePatch(patch(L"1.0", L"1.1")));
    // setCurrentVersion drops the pending patches and moves the potential version along with it.
    // updateVersion, below, changes only the current version.
    component.setCurrentVersion(Version(L"2.0"));
    EXPECT_EQ(0, component.getPatchesToApplyCount());
    EXPECT_EQ(Version(L"2.0"), component.getVersionAvailableWithPatches());
    EXPECT_EQ(Version(L"2.0"), component.getCurrentVersion());

    component.updateVersion(Version(L"2.1"));
    EXPECT_EQ(Version(L"2.1"), component.getCurrentVersion());
    EXPECT_EQ(Version(L"2.0"), component.getVersionAvailableWithPatches());
}

TEST(Component, LocalizedNameFallsBackOnInternalName)
{
    LogCapture log("tv-component");
    // The source is set before init so init uses it.
    i18n::setSystemLocaleSource(&noSystemLocale);
    i18n::init();
    Component component(L"extra", Version(L"1.0"));
    EXPECT_EQ(L"extra", component.getLocalizedName(i18n::FR));
    auto translations = boost::make_shared<NameTranslationMap>();
    ASSERT_TRUE(translations->addTranslation(L"fr", L"Supplément"));
    component.setTranslationsMap(translations);
    EXPECT_EQ(L"Supplément", component.getLocalizedName(i18n::FR));
    // Without a German translation, the internal name is used.
    EXPECT_EQ(L"extra", component.getLocalizedName(i18n::DE));
}

TEST(Component, CopyAndAssignmentKeepProcessBoundToItsOwner)
{
    LogCapture log("tv-component");
    Component original(L"comp", Version(L"1.0"));
    original.setOptional(true);
    original.setEnabled(false);
    original.setLanguages({static_cast<int>(i18n::FR), static_cast<int>(i18n::DE)});
    Component::PatchPtr p = patch(L"1.0", L"1.1");
    ASSERT_TRUE(original.registerAvailablePatch(p));
    EXPECT_TRUE(original.checkLang(i18n::FR));
    EXPECT_FALSE(original.checkLang(i18n::EN));
    EXPECT_EQ(&original, original.getUpdateProcess().getComponent());

    // The copy's update process points back at the copy, not at the original. Languages are not
    // copied, and the assignment below keeps the target's own JA list.
    Component copy(original);
    EXPECT_EQ(&copy, copy.getUpdateProcess().getComponent());
    EXPECT_TRUE(copy.isOptional());
    EXPECT_FALSE(copy.isEnabled());
    EXPECT_EQ(p, copy.getNextPatchToApply());
    EXPECT_TRUE(copy.languages().empty());

    Component target(L"other", Version(L"3.0"));
    target.setLanguages({static_cast<int>(i18n::JA)});
    target = original;
    EXPECT_EQ(L"comp", target.getInternalName());
    EXPECT_EQ(&target, target.getUpdateProcess().getComponent());
    EXPECT_EQ(Version(L"1.1"), target.getVersionAvailableWithPatches());
    EXPECT_TRUE(target.checkLang(i18n::JA));
    EXPECT_FALSE(target.checkLang(i18n::FR));

    // The shared null component has an empty name and an empty version.
    EXPECT_EQ(L"", Component::NULL_COMPONENT.getInternalName());
    EXPECT_TRUE(Component::NULL_COMPONENT.getCurrentVersion().isEmpty());
}
