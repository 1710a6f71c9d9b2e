// Files: creation dispositions, share modes, reading, writing, seeking, what a handle tells of
// its file, and deleting.
#include "platform/platform_test_support.h"

#include <winplat/installation.h>
#include <winplat/testing/processes.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstring>
#include <utility>

namespace {

using platform_test::PlatformTest;
using platform_test::read_host_file;
using platform_test::sentinel_error;
using platform_test::write_host_file;

class FileTest : public PlatformTest {
 protected:
  const std::u16string path_ = u"C:\\WINDOWS\\Test.tmp";
  // Maps the emulated path to its file on the host, so tests can write or inspect the file without
  // going through a handle.
  std::filesystem::path host() const { return root_.host_path_of(path_); }
};

struct DispositionCase {
  const char* name;
  DWORD disposition;
  // Whether the file is written with "old" before the open.
  bool exists;
  // Whether the open is expected to return a handle.
  bool opens;
  DWORD error;           // the last error after the call
  const char* contents;  // of the file afterwards; null: no file
};

class DispositionTest : public FileTest, public ::testing::WithParamInterface<DispositionCase> {};

TEST_P(DispositionTest, OpensCreatesOrTruncatesAsTheOsDoes) {
  const auto& c = GetParam();
  // Cases without an existing file rely on the name being absent at the start of the test.
  if (c.exists) write_host_file(host(), "old");
  // Success cases expect ERROR_SUCCESS, so the open must overwrite this sentinel even when it
  // succeeds.
  SetLastError(sentinel_error);
  // Share mode 0 is enough here, since no other handle is open.
  HANDLE file = open(path_, GENERIC_READ | GENERIC_WRITE, 0, c.disposition);
  EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
  EXPECT_EQ(GetLastError(), c.error);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  // Only the missing-file cases of OPEN_EXISTING and TRUNCATE_EXISTING leave no file behind.
  if (c.contents == nullptr) {
    EXPECT_FALSE(std::filesystem::exists(host()));
  } else {
    EXPECT_EQ(read_host_file(host()), platform_test::bytes_of(c.contents));
  }
}

// For example, CreateAlwaysExisting opens the file, empties "old" to "", and still reports
// ERROR_ALREADY_EXISTS. The unknown disposition 9 fails and leaves "old" untouched.
INSTANTIATE_TEST_SUITE_P(
    Dispositions, DispositionTest,
    ::testing::Values(DispositionCase{"CreateNewMissing", CREATE_NEW, false, true, ERROR_SUCCESS, ""},
                      DispositionCase{"CreateNewExisting", CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
                      DispositionCase{"CreateAlwaysMissing", CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
                      DispositionCase{"CreateAlwaysExisting", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
                      DispositionCase{"OpenExistingMissing", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
                      DispositionCase{"OpenExistingExisting", OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
                      DispositionCase{"OpenAlwaysMissing", OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
                      DispositionCase{"OpenAlwaysExisting", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
                      DispositionCase{"TruncateExistingMissing", TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND,
                                      nullptr},
                      DispositionCase{"TruncateExistingExisting", TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
                      DispositionCase{"UnknownDisposition", 9, true, false, ERROR_INVALID_PARAMETER, "old"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileTest, MissingFolderIsAPathErrorAndFolderCannotBeOpened) {
  SetLastError(sentinel_error);
  EXPECT_EQ(open(u"C:\\WINDOWS\\missing\\file.tmp", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(open(u"C:\\WINDOWS\\missing\\file.tmp", GENERIC_WRITE, 0, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  // A folder cannot be opened as a file; the error is access denied, not not-found.
  EXPECT_EQ(open(u"C:\\WINDOWS", GENERIC_READ, 0, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // TRUNCATE_EXISTING with a read-only handle is refused as a bad parameter.
  EXPECT_EQ(open(path_, GENERIC_READ, 0, TRUNCATE_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

struct ShareCase {
  const char* name;
  DWORD first_access;
  DWORD first_share;
  DWORD second_access;
  DWORD second_share;
  bool second_opens;
};

class ShareModeTest : public FileTest, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(ShareModeTest, SecondOpenMustFitTheFirstHandlesShareMode) {
  const auto& c = GetParam();
  // OPEN_ALWAYS creates the file if needed, so every case starts from an existing file held by the
  // first handle.
  HANDLE first = open(path_, c.first_access, c.first_share, OPEN_ALWAYS);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  SetLastError(sentinel_error);
  HANDLE second = open(path_, c.second_access, c.second_share, OPEN_EXISTING);
  EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.second_opens);
  // A refused second open is always a sharing violation, never an access or not-found error.
  EXPECT_EQ(GetLastError(), c.second_opens ? DWORD{ERROR_SUCCESS} : DWORD{ERROR_SHARING_VIOLATION});
  if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
  CloseHandle(first);
  // Once the first handle is closed, nothing stands in the way.
  HANDLE third = open(path_, c.second_access, c.second_share, OPEN_EXISTING);
  // The second handle's own access and share mode are never what stops it; only the first handle's
  // presence does.
  EXPECT_NE(third, INVALID_HANDLE_VALUE);
  CloseHandle(third);
}

constexpr DWORD read_write = GENERIC_READ | GENERIC_WRITE;
constexpr DWORD share_read_write = FILE_SHARE_READ | FILE_SHARE_WRITE;

// In SecondMustShareWhatFirstUses, the first handle writes but the second shares only reading, so
// it is refused. In NoAccessNeedsNoSharing, a second handle asking for no access opens even though
// the first shares nothing.
INSTANTIATE_TEST_SUITE_P(
    ShareModes, ShareModeTest,
    ::testing::Values(ShareCase{"BothShareEverything", read_write, share_read_write, read_write, share_read_write, true},
                      ShareCase{"ExclusiveBlocksReaders", read_write, 0, GENERIC_READ, share_read_write, false},
                      ShareCase{"ReadSharingAdmitsReader", GENERIC_WRITE, FILE_SHARE_READ, GENERIC_READ,
                                share_read_write, true},
                      ShareCase{"ReadSharingBlocksWriter", GENERIC_READ, FILE_SHARE_READ, GENERIC_WRITE,
                                share_read_write, false},
                      ShareCase{"SecondMustShareWhatFirstUses", GENERIC_WRITE, share_read_write, GENERIC_READ,
                                FILE_SHARE_READ, false},
                      ShareCase{"NoAccessNeedsNoSharing", GENERIC_READ, 0, 0, share_read_write, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FileTest, TruncatingAnOpenFileNeedsWriteSharing) {
  HANDLE reader = open(path_, GENERIC_READ, FILE_SHARE_READ, OPEN_ALWAYS);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  SetLastError(sentinel_error);
  // CREATE_ALWAYS empties the file, which counts as writing. The reader shares only reading, so
  // this open fails although it asks just for GENERIC_READ.
  EXPECT_EQ(open(path_, GENERIC_READ, share_read_write, CREATE_ALWAYS), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(reader);
}

TEST_F(FileTest, ReadsShortAtTheEndAndZeroBytesAtEndOfFile) {
  HANDLE file = open(path_, read_write, 0, CREATE_ALWAYS);
  ASSERT_TRUE(write_all(file, "0123456789"));
  // After the write the pointer sits at 10. It is moved back to 0, and SetFilePointer returns the
  // new position.
  ASSERT_EQ(SetFilePointer(file, 0, nullptr, FILE_BEGIN), 0u);

  char buffer[16] = {};
  // Starting from the sentinel proves that ReadFile wrote the count.
  DWORD got = sentinel_error;
  ASSERT_TRUE(ReadFile(file, buffer, 4, &got, nullptr));
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(std::string(buffer, 4), "0123");
  // Sixteen bytes are asked for, but only 6 remain after the first 4, so the read comes back short
  // yet succeeds.
  ASSERT_TRUE(ReadFile(file, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(got, 6u);
  EXPECT_EQ(std::string(buffer, 6), "456789");
  // At end of file, ReadFile succeeds and reports 0 bytes rather than failing.
  EXPECT_TRUE(ReadFile(file, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(got, 0u);
  CloseHandle(file);
}

TEST_F(FileTest, HandlesOnlyDoWhatTheirAccessAllows) {
  HANDLE writer = open(path_, GENERIC_WRITE, share_read_write, CREATE_ALWAYS);
  HANDLE reader = open(path_, GENERIC_READ, share_read_write, OPEN_EXISTING);
  char buffer[4];
  // The failed read below must reset this count to 0.
  DWORD done = sentinel_error;
  SetLastError(sentinel_error);
  EXPECT_FALSE(ReadFile(writer, buffer, sizeof buffer, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(done, 0u);
  EXPECT_FALSE(WriteFile(reader, "x", 1, &done, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // Each handle has its own file pointer.
  ASSERT_TRUE(write_all(writer, "shared"));
  // The writer's pointer is at 6, but the reader's is still at 0, so it reads the whole text.
  EXPECT_EQ(read_rest(reader), "shared");
  CloseHandle(writer);
  CloseHandle(reader);
}

TEST_F(FileTest, SeeksFromEachOriginAndRefusesNegativePositions) {
  HANDLE file = open(path_, read_write, 0, CREATE_ALWAYS);
  ASSERT_TRUE(write_all(file, "0123456789"));
  // From the end at 10, back 3 gives 7, and back 2 more from there gives 5.
  EXPECT_EQ(SetFilePointer(file, -3, nullptr, FILE_END), 7u);
  EXPECT_EQ(SetFilePointer(file, -2, nullptr, FILE_CURRENT), 5u);
  EXPECT_EQ(read_rest(file), "56789");

  SetLastError(sentinel_error);
  // 10 - 11 = -1 lies before the start, so the seek fails. The pointer stays where read_rest left
  // it, at the end, 10.
  EXPECT_EQ(SetFilePointer(file, -11, nullptr, FILE_END), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 10u);  // not moved
  // Origin 3 is none of FILE_BEGIN, FILE_CURRENT or FILE_END.
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, 3), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

  // With a high part the distance is 64-bit: 4 GiB + 16 splits into 16 and 1.
  LONG high = 1;
  // High part 1 and low part 16 make 2^32 + 16. The low part is returned, and the high part is
  // written back into high.
  EXPECT_EQ(SetFilePointer(file, 16, &high, FILE_BEGIN), 16u);
  EXPECT_EQ(high, 1);
  // High -2 with low -17 (0xFFFFFFEF) combine to -(2^32 + 17) from 2^32 + 16.
  high = -2;  // back by 4 GiB + 17: one byte before the start
  EXPECT_EQ(SetFilePointer(file, -17, &high, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));

  // Writing past the end fills the gap with zeros.
  EXPECT_EQ(SetFilePointer(file, 12, nullptr, FILE_BEGIN), 12u);
  ASSERT_TRUE(write_all(file, "!"));
  DWORD size_high = sentinel_error;
  EXPECT_EQ(GetFileSize(file, &size_high), 13u);
  EXPECT_EQ(size_high, 0u);
  EXPECT_EQ(read_host_file(host()), platform_test::bytes_of(std::string("0123456789\0\0!", 13)));
  CloseHandle(file);
}

TEST_F(FileTest, ClosedAndForeignHandlesAreRefused) {
  HANDLE file = open(path_);
  ASSERT_TRUE(CloseHandle(file));
  DWORD done = 0;
  char buffer[1];
  // Each is tried: a handle already closed, INVALID_HANDLE_VALUE, and null.
  for (HANDLE bad : {file, INVALID_HANDLE_VALUE, HANDLE{nullptr}}) {
    SetLastError(sentinel_error);
    EXPECT_FALSE(CloseHandle(bad));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(ReadFile(bad, buffer, 1, &done, nullptr));
    EXPECT_FALSE(WriteFile(bad, buffer, 1, &done, nullptr));
    EXPECT_EQ(SetFilePointer(bad, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetFileSize(bad, nullptr), INVALID_FILE_SIZE);
    // This checks only the error left by GetFileSize, the last call before it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    BY_HANDLE_FILE_INFORMATION info;
    // The 0xAB fill shows whether a failed call writes into info; the check after it expects the
    // fill to remain.
    std::memset(&info, 0xAB, sizeof info);
    SetLastError(sentinel_error);
    EXPECT_FALSE(GetFileInformationByHandle(bad, &info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(info.nFileIndexLow, 0xABABABABu);
  }
}

// The volume serial number and the file index together, as the OS documents them.
std::pair<DWORD, std::uint64_t> identity_of(const BY_HANDLE_FILE_INFORMATION& info) {
  // The high index half is shifted 32 bits up and joined with the low half, so two files differ
  // here even when only one half differs.
  return {info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

std::uint64_t ticks_of(const FILETIME& time) {
  return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

TEST_F(FileTest, InformationByHandleTellsSizeTimesMarksAndWhichFileTheHandleHolds) {
  write_host_file(host(), "12345");
  // 2001-09-09 01:46:40.0012345 UTC: 126,444,736,000,012,345 ticks of 100 ns since 1601.
  const timespec times[2] = {{1'000'000'000, 1'234'500}, {1'000'000'000, 1'234'500}};
  // Both timespecs hold 1,000,000,000 s and 1,234,500 ns. The first sets the access time and the
  // second the modification time, as utimensat orders them.
  ASSERT_EQ(::utimensat(AT_FDCWD, host().c_str(), times, 0), 0);
  // Every handle in this test shares reading, writing and deleting, so none blocks the others or
  // the rename below.
  const DWORD share_all = share_read_write | FILE_SHARE_DELETE;
  HANDLE held = open(path_, GENERIC_READ, share_all, OPEN_EXISTING);
  // Another spelling of the name, opened only to ask about the file.
  HANDLE other_name = open(u"c:\\windows\\TEST.TMP", 0, share_all, OPEN_EXISTING);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  ASSERT_NE(other_name, INVALID_HANDLE_VALUE);

  BY_HANDLE_FILE_INFORMATION info;
  std::memset(&info, 0xAB, sizeof info);
  ASSERT_TRUE(GetFileInformationByHandle(held, &info));
  // A plain new file reports only the archive mark.
  EXPECT_EQ(info.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(info.nFileSizeHigh, 0u);
  EXPECT_EQ(info.nFileSizeLow, 5u);
  EXPECT_EQ(info.nNumberOfLinks, 1u);
  // 1,000,000,000 s after 1970 is 10,000,000,000,000,000 ticks, plus 116,444,736,000,000,000 from
  // 1601 to 1970 and 12,345 for the 1,234,500 ns.
  EXPECT_EQ(ticks_of(info.ftLastWriteTime), 126'444'736'000'012'345u);
  EXPECT_EQ(ticks_of(info.ftLastAccessTime), 126'444'736'000'012'345u);
  BY_HANDLE_FILE_INFORMATION same_file{};
  ASSERT_TRUE(GetFileInformationByHandle(other_name, &same_file));
  // A name differing only in case reaches the same volume and file index.
  EXPECT_EQ(identity_of(same_file), identity_of(info));
  // Marks set by name show through a handle that was already open, and the archive mark stays set
  // alongside them.
  ASSERT_TRUE(SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  ASSERT_TRUE(GetFileInformationByHandle(other_name, &same_file));
  EXPECT_EQ(same_file.dwFileAttributes,
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE));
  // Clears the read-only and hidden marks before the name is replaced below.
  ASSERT_TRUE(SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL));
  CloseHandle(other_name);

  // A file renamed over the name is another file; the held handle keeps the one it opened.
  const std::u16string newer = u"C:\\WINDOWS\\Newer.tmp";
  HANDLE newer_file = open(newer, GENERIC_WRITE, share_all, CREATE_NEW);
  ASSERT_TRUE(write_all(newer_file, "abc"));
  BY_HANDLE_FILE_INFORMATION newer_info{};
  ASSERT_TRUE(GetFileInformationByHandle(newer_file, &newer_info));
  CloseHandle(newer_file);
  EXPECT_NE(identity_of(newer_info), identity_of(info));
  // The new file is on the same volume, so only the index tells the two apart.
  EXPECT_EQ(newer_info.dwVolumeSerialNumber, info.dwVolumeSerialNumber);
  // The rename replaces the name that held is still open on.
  ASSERT_TRUE(MoveFileExW(newer.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING));
  HANDLE reopened = open(path_, 0, share_all, OPEN_EXISTING);
  BY_HANDLE_FILE_INFORMATION now{};
  ASSERT_TRUE(GetFileInformationByHandle(reopened, &now));
  // The name now leads to the newer file, which holds three bytes.
  EXPECT_EQ(identity_of(now), identity_of(newer_info));
  EXPECT_EQ(now.nFileSizeLow, 3u);
  CloseHandle(reopened);
  BY_HANDLE_FILE_INFORMATION kept{};
  ASSERT_TRUE(GetFileInformationByHandle(held, &kept));
  // The held handle still reports the first file's identity and five bytes.
  EXPECT_EQ(identity_of(kept), identity_of(info));
  EXPECT_EQ(kept.nFileSizeLow, 5u);
  CloseHandle(held);

  SetLastError(sentinel_error);
  HANDLE file = open(path_, 0, share_all, OPEN_EXISTING);
  // A null information pointer is refused with a parameter error even on a good handle.
  EXPECT_FALSE(GetFileInformationByHandle(file, nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  CloseHandle(file);
}

TEST_F(FileTest, DeleteRespectsShareDeleteAndRemovesTheNameAtOnce) {
  SetLastError(sentinel_error);
  // Deleting a name that does not exist fails with file-not-found.
  EXPECT_FALSE(DeleteFileW(path_.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // This handle shares reading and writing but not deleting, which blocks DeleteFileW.
  HANDLE unshared = open(path_, read_write, share_read_write, CREATE_ALWAYS);
  EXPECT_FALSE(DeleteFileW(path_.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(unshared);

  HANDLE shared = open(path_, read_write, share_read_write | FILE_SHARE_DELETE, OPEN_EXISTING);
  ASSERT_TRUE(write_all(shared, "kept"));
  // With FILE_SHARE_DELETE the delete succeeds while the handle is still open.
  EXPECT_TRUE(DeleteFileW(path_.c_str()));
  // The name is gone at once, not when the last handle closes.
  EXPECT_EQ(GetFileAttributesW(path_.c_str()), INVALID_FILE_ATTRIBUTES);
  // The open handle still reaches the unnamed file.
  SetFilePointer(shared, 0, nullptr, FILE_BEGIN);
  EXPECT_EQ(read_rest(shared), "kept");
  CloseHandle(shared);

  // DeleteFileW on a folder is refused as access denied.
  EXPECT_FALSE(DeleteFileW(u"C:\\WINDOWS"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(FileTest, DeleteOnCloseRemovesTheFileWithItsHandle) {
  HANDLE file = open(path_, read_write, share_read_write, CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SetLastError(sentinel_error);
  // The second open leaves out FILE_SHARE_DELETE and is refused while the delete-on-close handle
  // is open.
  EXPECT_EQ(open(path_, GENERIC_READ, share_read_write, OPEN_EXISTING), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(file);
  // Closing the only handle removes the file from the host.
  EXPECT_FALSE(std::filesystem::exists(host()));
}

TEST_F(FileTest, FoldersAreCreatedRemovedAndTold) {
  const std::u16string folder = u"C:\\WINDOWS\\Sub";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  // A trailing backslash and a different case still find the folder, which carries only the
  // directory mark.
  EXPECT_EQ(GetFileAttributesW(u"c:\\windows\\SUB\\"), static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  SetLastError(sentinel_error);
  EXPECT_FALSE(CreateDirectoryW(folder.c_str(), nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryW(u"C:\\WINDOWS\\No\\Parent", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  HANDLE file = open(folder + u"\\f.txt");
  CloseHandle(file);
  // File names inside the folder are matched without regard to case too.
  EXPECT_EQ(GetFileAttributesW((folder + u"\\F.TXT").c_str()), static_cast<DWORD>(FILE_ATTRIBUTE_ARCHIVE));
  // A folder that still holds a file cannot be removed.
  EXPECT_FALSE(RemoveDirectoryW(folder.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  // RemoveDirectoryW on a file fails with ERROR_DIRECTORY.
  EXPECT_FALSE(RemoveDirectoryW((folder + u"\\f.txt").c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  ASSERT_TRUE(DeleteFileW((folder + u"\\f.txt").c_str()));
  EXPECT_TRUE(RemoveDirectoryW(folder.c_str()));

  // A path through the removed folder reports path-not-found, while removing the folder itself
  // reports file-not-found.
  EXPECT_EQ(GetFileAttributesW((folder + u"\\f.txt").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
  EXPECT_FALSE(RemoveDirectoryW(folder.c_str()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(FileTest, OpenAlwaysOpensOrMakesAFileThatOtherProcessesMakeAndRemoveMeanwhile) {
  // Four processes run this loop on the same path at once, and the test expects the result to be
  // true.
  const bool all = winplat::testing::run_in_processes(4, [&](int) {
    for (int round = 0; round < 300; ++round) {
      // Each round opens with OPEN_ALWAYS, then with CREATE_ALWAYS. Both must succeed whether or
      // not another process has just made or removed the file.
      for (const DWORD disposition : {static_cast<DWORD>(OPEN_ALWAYS), static_cast<DWORD>(CREATE_ALWAYS)}) {
        // Every share flag, deleting included, is set, so the other processes' handles and deletes
        // never cause a sharing violation.
        HANDLE file = open(path_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           disposition);
        // Only a failed open counts against the run.
        if (file == INVALID_HANDLE_VALUE) return false;
        CloseHandle(file);
        // The result is not checked, since another process may already have removed the name.
        DeleteFileW(path_.c_str());
      }
    }
    return true;
  });
  EXPECT_TRUE(all) << "an open failed while the file came or went";
}

}  // namespace
