/*
 * Checks the update error classes through the AbstractUpdateError base they share. Each subclass
 * reports a fixed type number from getType(). A receiver holding a boost::shared_ptr to the base
 * identifies the subclass by that number, then downcasts with dynamic_pointer_cast to read its
 * fields. Copies keep every field, and assignment through a base reference copies only the base
 * part. NetDownloaderResult is filled positionally as url, state, curl code and HTTP status
 * wherever it is built by hand.
 */
#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>
#include <gtest/gtest.h>

#include "update/ActionBadCRCError.h"
#include "update/DownloadUpdateError.h"
#include "update/FileLockUpdateError.h"
#include "update/MissingFileUpdateError.h"
#include "update/SymlinkCreationUpdateError.h"
#include "update/UnflattingUpdateError.h"
#include "update/UpdateError.h"

using namespace Tirovander;

namespace {

// Every error is held as a shared pointer to the base, so the tests go through the same base-typed
// access and downcasts as any holder of an ErrorPtr.
typedef boost::shared_ptr<AbstractUpdateError> ErrorPtr;

TEST(UpdateErrors, EachClassCarriesItsTypeNumber)
{
    // Only needed to construct the download error; none of its fields is checked in this test.
    NetDownloaderResult result{L"http://a", NETDL_HTTP_STATUS_ERROR, 22, 404};
    // Pairs each concrete error with the number its getType() must return; the numbers run 0, 1,
    // 2, 4, 5, 6, 7, so nothing here returns 3.
    const std::vector<std::pair<ErrorPtr, int>> table = {
        {boost::make_shared<UpdateError>(), 0},
        {boost::make_shared<DownloadUpdateError>(result, L"u", L"d", 0, DOWNLOAD_DATA_PATCH_ARCHIVE), 1},
        {boost::make_shared<UnflattingUpdateError>(L"a", L"b"), 2},
        {boost::make_shared<MissingFileUpdateError>(L"f"), 4},
        {boost::make_shared<FileLockUpdateError>(L"f"), 5},
        {boost::make_shared<SymlinkCreationUpdateError>(L"l", L"t"), 6},
        {boost::make_shared<ActionBadCRCError>(L"f", 1u, 2u), 7},
    };
    // getType() is called through the base pointer and converted to int so it compares directly
    // with the table's numbers.
    for (const auto& row : table)
        EXPECT_EQ(row.second, static_cast<int>(row.first->getType()));
    // The enum values are pinned at both ends of the range as well, so renumbering the enum fails
    // here even if the classes follow it.
    EXPECT_EQ(AbstractUpdateError::UPDATE_ERROR, 0);
    EXPECT_EQ(AbstractUpdateError::BAD_CRC_ERROR, 7);
}

TEST(UpdateErrors, ReceiverDowncastsByTypeAndReadsFields)
{
    NetDownloaderResult result{L"http://mirror/a.zip", NETDL_TRANSFER_ERROR, 7, 0};
    ErrorPtr error(new DownloadUpdateError(result, L"http://mirror/a.zip", L"tmp/a.zip", 4096,
                                           DOWNLOAD_DATA_DEFINITION_OR_LAUNCHER));
    // A second owner of the same object, which raises the count checked at the end.
    ErrorPtr copyForSecondListener = error;
    ASSERT_EQ(AbstractUpdateError::DOWNLOAD_ERROR, error->getType());
    // The cast succeeds only because the object really is a DownloadUpdateError, and the result
    // becomes a third owner.
    boost::shared_ptr<DownloadUpdateError> download = boost::dynamic_pointer_cast<DownloadUpdateError>(error);
    ASSERT_TRUE(download);
    // Called on the derived pointer, getType() returns the kind of downloaded data and hides the
    // base method; the qualified call on the next line still reaches the base error type.
    EXPECT_EQ(DOWNLOAD_DATA_DEFINITION_OR_LAUNCHER, download->getType());
    EXPECT_EQ(AbstractUpdateError::DOWNLOAD_ERROR, download->AbstractUpdateError::getType());
    EXPECT_EQ(L"http://mirror/a.zip", download->getDLResult().url);
    EXPECT_EQ(NETDL_TRANSFER_ERROR, download->getDLResult().state);
    EXPECT_EQ(7, download->getDLResult().curlCode);
    EXPECT_EQ(L"tmp/a.zip", download->getDestPath());
    EXPECT_EQ(4096u, download->getResume());
    // Casting to an unrelated subclass yields an empty pointer rather than a wrongly typed object.
    EXPECT_FALSE(boost::dynamic_pointer_cast<UnflattingUpdateError>(error));
    // Three owners of one object: error, copyForSecondListener and download.
    EXPECT_EQ(3, error.use_count());
}

TEST(UpdateErrors, DownloadErrorAfterAnExceptionCarriesAnEmptyResult)
{
    // Value-initialization gives the empty url and the zero state, curl code and HTTP status
    // checked below, while the url and destination passed to the constructor stay readable through
    // their own getters.
    NetDownloaderResult empty = NetDownloaderResult();
    DownloadUpdateError error(empty, L"http://m/x.zip", L"/tmp/x.zip", 0, DOWNLOAD_DATA_PATCH_ARCHIVE);
    EXPECT_EQ(L"", error.getDLResult().url);
    EXPECT_EQ(0, error.getDLResult().state);
    EXPECT_EQ(0, error.getDLResult().curlCode);
    EXPECT_EQ(0, error.getDLResult().httpStatus);
    EXPECT_EQ(L"http://m/x.zip", error.getUrl());
    EXPECT_EQ(L"/tmp/x.zip", error.getDestPath());
}

TEST(UpdateErrors, CopiesKeepEveryField)
{
    // With the same path as both archive and destination, the equality check on the copy shows
    // both fields survived copying.
    UnflattingUpdateError unflatting(L"/tmp/patch", L"/tmp/patch");
    UnflattingUpdateError unflattingCopy(unflatting);
    EXPECT_EQ(unflattingCopy.getArchive(), unflattingCopy.getDestPath());
    EXPECT_EQ(AbstractUpdateError::UNFLATTING_ERROR, unflattingCopy.getType());

    SymlinkCreationUpdateError link(L"lib/a.dylib", L"a.1.dylib");
    SymlinkCreationUpdateError linkCopy(link);
    EXPECT_EQ(L"lib/a.dylib", linkCopy.getLink());
    EXPECT_EQ(L"a.1.dylib", linkCopy.getTarget());

    ActionBadCRCError crc(L"data/x.q3v", 0xDEADBEEFu, 0x12345678u);
    ActionBadCRCError crcCopy(crc);
    EXPECT_EQ(L"data/x.q3v", crcCopy.getFile());
    EXPECT_EQ(0xDEADBEEFu, crcCopy.getEncountered());
    EXPECT_EQ(0x12345678u, crcCopy.getGiven());

    // The copy is made from a temporary; the one-argument constructor defaults the place to
    // PLACE_UPDATE.
    EXPECT_EQ(L"f", MissingFileUpdateError(MissingFileUpdateError(L"f")).getFile());
    EXPECT_EQ(MissingFileUpdateError::PLACE_UPDATE, MissingFileUpdateError(L"f").getPlace());
    const MissingFileUpdateError installed(L"data/level.dat", MissingFileUpdateError::PLACE_INSTALLATION);
    const MissingFileUpdateError installedCopy(installed);
    EXPECT_EQ(L"data/level.dat", installedCopy.getFile());
    EXPECT_EQ(MissingFileUpdateError::PLACE_INSTALLATION, installedCopy.getPlace());
    EXPECT_EQ(L"g", FileLockUpdateError(FileLockUpdateError(L"g")).getFile());
}

TEST(UpdateErrors, BaseAssignmentCopiesTheTypeOnly)
{
    MissingFileUpdateError missing(L"a");
    FileLockUpdateError locked(L"b");
    AbstractUpdateError& base = missing;
    // Assignment through a base reference copies only the AbstractUpdateError part, so missing
    // takes locked's type while keeping its own file name "a".
    base = locked;
    EXPECT_EQ(AbstractUpdateError::FILE_LOCK_ERROR, missing.getType());
    EXPECT_EQ(L"a", missing.getFile());
}

} // namespace
