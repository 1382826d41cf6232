#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>

#include <filesystem>
#include <stdexcept>
#include <string>

// Where trees are made: the temporary folder when every user may pass
// through it, else /tmp. A test may run its walk as another user, who must
// reach the tree through each folder above it; a private TMPDIR bars them.
inline std::string TempFolderOthersReach() {
    std::error_code error;
    const auto temp = std::filesystem::temp_directory_path(error);
    if (error) return "/tmp";
    for (auto folder = temp;; folder = folder.parent_path()) {
        struct stat info {};
        if (stat(folder.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return "/tmp";
        if (folder == folder.parent_path()) return temp.string();
    }
}

// A folder tree made for one test in a fresh temporary folder, removed after.
class TempTree {
public:
    TempTree() {
        std::string base = TempFolderOthersReach() + "/quarrow-test-XXXXXX";
        if (!mkdtemp(base.data())) throw std::runtime_error("mkdtemp failed");
        root_ = base;
        chmod(root_.c_str(), 0755);  // other users, too, must reach the tree
    }
    ~TempTree() {
        std::error_code ignored;
        // Folders a test locked must be opened up again to be removed.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 root_, std::filesystem::directory_options::skip_permission_denied, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
                chmod(it->path().c_str(), 0755);
            }
        }
        std::filesystem::remove_all(root_, ignored);
    }
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The tree's folder, without a closing "/".
    const std::string& Root() const { return root_; }
    std::string Path(const std::string& relative) const { return root_ + "/" + relative; }

    // Makes the folder and every folder above it.
    void Dir(const std::string& relative) const {
        std::filesystem::create_directories(Path(relative));
    }
    // Makes an empty file, and the folders above it.
    void File(const std::string& relative) const {
        const auto path = std::filesystem::path(Path(relative));
        std::filesystem::create_directories(path.parent_path());
        const int fd = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) throw std::runtime_error("cannot create " + path.string());
        close(fd);
    }
    void Link(const std::string& relative, const std::string& target) const {
        std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
        std::filesystem::create_symlink(target, Path(relative));
    }

private:
    std::string root_;
};
