// Opening files through the platform layer: only regular files are the
// game's files, and nothing in a file's place can make an open or a read wait.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "tests/support/special_files.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct OpenKind {
    const char* name;
    DWORD access;
    DWORD creation;
};

// Every way the game opens a file.
const OpenKind game_opens[] = {
    {"read an existing file", FILE_READ_DATA, OPEN_EXISTING},
    {"read and write an existing file", FILE_READ_DATA | FILE_WRITE_DATA, OPEN_EXISTING},
    {"write an existing file", FILE_WRITE_DATA, OPEN_EXISTING},
    {"write a new file", FILE_WRITE_DATA, CREATE_NEW},
};

HANDLE open_file(const fs::path& path, const OpenKind& kind) {
    return CreateFileA(path.c_str(), kind.access, FILE_SHARE_READ, nullptr, kind.creation,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(FileOpen, AnythingButARegularFileCannotBeOpenedAndIsLeftAlone) {
    WorkingFolder folder;
    for (SpecialKind kind : all_special_kinds) {
        fs::path path = folder.path() / (std::string("thing-") + special_kind_name(kind));
        ASSERT_TRUE(make_special(kind, path)) << special_kind_name(kind);
        for (const OpenKind& open : game_opens) {
            HANDLE file = without_waiting([&] { return open_file(path, open); }, path);
            EXPECT_EQ(file, INVALID_HANDLE_VALUE) << special_kind_name(kind) << ": " << open.name;
            if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
            EXPECT_TRUE(special_still_there(kind, path)) << special_kind_name(kind) << ": " << open.name;
        }
    }
}

TEST(FileOpen, RegularFilesOpenAsBefore) {
    WorkingFolder folder;
    // With backslashes for slashes; an open of an existing file never makes
    // one, nor the file a link names.
    fs::create_directory(folder.path() / "map");
    auto open_slot = [] {
        return CreateFileA(".\\map\\3.map", FILE_READ_DATA | FILE_WRITE_DATA, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    EXPECT_EQ(open_slot(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    fs::create_symlink("../none.map", folder.path() / "map" / "3.map");
    EXPECT_EQ(open_slot(), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(fs::exists(folder.path() / "none.map"));
    fs::remove(folder.path() / "map" / "3.map");
    std::ofstream(folder.path() / "map" / "3.map") << "slot";
    HANDLE slot = open_slot();
    ASSERT_NE(slot, INVALID_HANDLE_VALUE);
    CloseHandle(slot);
    EXPECT_EQ(fs::file_size(folder.path() / "map" / "3.map"), 4u);

    // Read in full through a link, however large the read.
    std::string bytes(3000000, 'x');
    bytes[2999999] = 'y';
    std::ofstream(folder.path() / "real.bin", std::ios::binary) << bytes;
    fs::create_symlink("real.bin", folder.path() / "link.bin");
    HANDLE file = open_file(folder.path() / "link.bin", game_opens[0]);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    std::string back(bytes.size() + 10, '\0');
    DWORD moved = 0;
    ReadFile(file, back.data(), static_cast<DWORD>(back.size()), &moved, nullptr);
    CloseHandle(file);
    EXPECT_EQ(moved, bytes.size());
    EXPECT_EQ(back.substr(0, moved), bytes);

    // A missing file to open as existing is reported as not found, and
    // a new file is not made over an existing one.
    EXPECT_EQ(open_file(folder.path() / "none.bin", game_opens[0]), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(open_file(folder.path() / "real.bin", game_opens[3]), INVALID_HANDLE_VALUE);
    EXPECT_EQ(fs::file_size(folder.path() / "real.bin"), bytes.size());
}

}  // namespace
