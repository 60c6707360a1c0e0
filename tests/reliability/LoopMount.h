#pragma once

#include "TestSupport.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include <unistd.h>

// A file system of the test's own: an ext4 image made with mkfs.ext4 and the options given,
// mounted on a loop device under dir for the test's life. Some cases need what the test
// directory's own file system may lack (/tmp may be tmpfs), or times and flags of their own.
namespace testing_support {

class TLoopMount {
public:
    TLoopMount(const std::filesystem::path& dir, std::string mkfsOptions)
        : image_(dir / "ext4.img"), mount_(dir / "mnt"), options_(std::move(mkfsOptions)) {}
    ~TLoopMount() {
        if (mounted_)
            std::system(("umount " + mount_.string()).c_str());
    }
    TLoopMount(const TLoopMount&) = delete;
    TLoopMount& operator=(const TLoopMount&) = delete;
    // Empty when mounted, else why not.
    std::string Mount() {
        if (geteuid() != 0)
            return "mounting an ext4 image needs root";
        if (std::system("command -v mkfs.ext4 >/dev/null 2>&1") != 0)
            return "mkfs.ext4 (e2fsprogs) is not installed";
        std::filesystem::create_directory(mount_);
        if (truncate(image_.c_str(), 0) != 0 && errno != ENOENT)
            return "cannot make the image";
        WriteBytes(image_, "");
        if (truncate(image_.c_str(), 16 << 20) != 0 ||
            std::system(
                ("mkfs.ext4 -q -F " + options_ + " " + image_.string() + " >/dev/null 2>&1").c_str()) != 0)
            return "mkfs.ext4 " + options_ + " failed";
        if (std::system(
                ("mount -o loop " + image_.string() + " " + mount_.string() + " 2>/dev/null").c_str()) != 0)
            return "no loop device can be mounted here";
        mounted_ = true;
        return {};
    }
    const std::filesystem::path& Path() const { return mount_; }

private:
    std::filesystem::path image_;
    std::filesystem::path mount_;
    std::string options_;
    bool mounted_ = false;
};

} // namespace testing_support
