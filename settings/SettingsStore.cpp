#include "settings/SettingsStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>
#include <unordered_map>

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SysUtils.h"
#include "settings/HistoryList.h"
#include "settings/IniFile.h"
#include "settings/IniFileStore.h"

namespace {

const char kHistorySection[] = "rfcs";

std::string DirectoryOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Creates the folders up to dir that are missing, readable by the user only,
// as a configuration folder should be. Failures show when the file is written.
void MakeFolders(const std::string& dir)
{
    if (dir.empty() || dir == "." || dir == "/" || ::access(dir.c_str(), F_OK) == 0) return;
    MakeFolders(DirectoryOf(dir));
    ::mkdir(dir.c_str(), 0700);
}

bool Absolute(const char* path) { return path != nullptr && path[0] == '/'; }

// An exclusive advisory lock on the file at path, held while the object
// lives. The file is replaced by renaming a new one over it, so a lock taken
// on the old file is given up and taken again on the new one. A file that
// does not exist is created empty to carry the lock. Without a lock (a
// file that cannot be opened) the save goes on: it fails there or succeeds
// as a single run would.
class TFileLock {
public:
    explicit TFileLock(const std::string& path)
    {
        for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
            // Never waits on a FIFO's writer; only a regular file is locked (and written).
            int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            bool created = false;
            if (fd < 0 && errno == ENOENT) {
                fd = ::open(path.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NONBLOCK | O_CLOEXEC, 0666);
                created = fd >= 0;
                if (fd < 0 && errno == EEXIST) continue;
            }
            if (fd < 0) return;
            struct stat opened {};
            if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
                ::close(fd);
                return;
            }
            while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {}
            struct stat locked {
            }, named{};
            if (::fstat(fd, &locked) == 0 && ::stat(path.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
                locked.st_ino == named.st_ino) {
                fd_ = fd;
                created_ = created;
                return;
            }
            ::close(fd);
        }
    }
    ~TFileLock()
    {
        if (fd_ >= 0) ::close(fd_);
    }
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;

    // The file did not exist before the lock created it.
    bool Created() const { return created_; }

private:
    int fd_ = -1;
    bool created_ = false;
};

using TValues = std::unordered_map<std::string, std::string>;

// Section and key as one look-up text; names compare without regard to case.
std::string KeyOf(const std::string& section, const std::string& key)
{
    return LowerCase(section) + '\n' + LowerCase(key);
}

TValues ValuesOf(const TIniFile& ini)
{
    TValues values;
    ini.ForEachValue([&](const std::string& section, const std::string& key, const std::string& value) {
        values.emplace(KeyOf(section, key), value);
    });
    return values;
}

// "scheme://user:password@host/..." carries a password.
bool UrlHoldsPassword(const std::string& url)
{
    const std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return false;
    const std::size_t start = scheme + 3;
    const std::string authority = url.substr(start, url.find('/', start) - start);
    const std::size_t at = authority.rfind('@');
    return at != std::string::npos && authority.substr(0, at).find(':') != std::string::npos;
}

} // namespace

std::string UserSettingsPath()
{
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (Absolute(config)) return std::string(config) + "/scrivlet/Scrivlet.ini";
    std::string home;
    if (const char* env = std::getenv("HOME"); Absolute(env)) {
        home = env;
    } else if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && Absolute(user->pw_dir)) {
        home = user->pw_dir;
    } else {
        return {};
    }
    return home + "/.config/scrivlet/Scrivlet.ini";
}

TSettingsPlace ChooseSettingsPlace(bool desktop, const std::string& localPath, const std::string& userPath)
{
    if (desktop && !userPath.empty()) return {userPath, userPath, "", false};
    const bool exists = ::access(localPath.c_str(), F_OK) == 0;
    // The file is replaced by a new one renamed over it, so its folder must take new files.
    const bool writable = ::access(DirectoryOf(localPath).c_str(), W_OK | X_OK) == 0 &&
                          (!exists || ::access(localPath.c_str(), W_OK) == 0);
    if (writable || userPath.empty()) return {localPath, localPath, userPath, false};
    const bool userExists = ::access(userPath.c_str(), F_OK) == 0;
    return {userExists || !exists ? userPath : localPath, userPath, "", true};
}

bool HoldsPassword(const TIniFile& ini)
{
    return !ini.ReadString("conf", "SocksPassword", "").empty() ||
           UrlHoldsPassword(ini.ReadString("conf", "URLbase", ""));
}

TSettingsStore::TSettingsStore(TSettingsPlace place) : place_(std::move(place)) {}

TSettingsStore::~TSettingsStore() = default;

void TSettingsStore::KeepBaseline(const TWriter& write)
{
    start_ = ValuesOf(TIniFile(place_.ReadPath));
    auto baseline = std::make_unique<TIniFile>(TIniFile::TInMemory{});
    try {
        write(*baseline);
    } catch (const std::exception&) {
        // Without a baseline every value this run writes counts as its change.
        baseline_.reset();
        return;
    }
    baseline_ = std::move(baseline);
}

TSettingsStore::TSaveResult TSettingsStore::Save(const TWriter& write)
{
    TIniFile mine(TIniFile::TInMemory{});
    // A writer that fails midway still saves what it wrote before the failure, and the caller
    // then sees the failure; the history, written after the options, stays as the file has it.
    std::exception_ptr failure;
    try {
        write(mine);
    } catch (const std::exception&) {
        failure = std::current_exception();
    }
    TSaveResult result{place_.WritePath, false};
    try {
        SaveTo(place_.WritePath, mine, !failure);
    } catch (const EIniFileException&) {
        if (place_.FallbackPath.empty() || place_.FallbackPath == place_.WritePath) throw;
        SaveTo(place_.FallbackPath, mine, !failure);
        result = {place_.FallbackPath, true};
    }
    if (failure) std::rethrow_exception(failure);
    return result;
}

void TSettingsStore::SaveTo(const std::string& path, const TIniFile& mine, bool withHistory)
{
    MakeFolders(DirectoryOf(path));
    const TFileLock lock(path);
    // A file this run starts elsewhere begins as the file it read.
    const bool seed = lock.Created() && path != place_.ReadPath;
    auto current = std::make_unique<TIniFile>(seed ? place_.ReadPath : path);
    if (seed) current->Retarget(path);

    const TValues before = baseline_ ? ValuesOf(*baseline_) : TValues{};
    const TValues now = ValuesOf(*current);
    const auto valueIn = [](const TValues& values, const std::string& key) -> std::optional<std::string> {
        const auto found = values.find(key);
        return found == values.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    mine.ForEachValue([&](const std::string& section, const std::string& key, const std::string& value) {
        if (SameText(section, kHistorySection)) return;
        const std::string id = KeyOf(section, key);
        const auto old = before.find(id);
        const bool changedHere = old == before.end() || old->second != value;
        // What no other run changed since the start takes this run's form of it, so the file
        // names every setting as this run writes it.
        const bool changedThere = valueIn(now, id) != valueIn(start_, id);
        if (changedHere || !changedThere || !current->ValueExists(section, key))
            current->WriteString(section, key, value);
    });

    if (withHistory) MergeHistoryInto(*current, mine);
    if (HoldsPassword(*current)) current->SetPrivate();
    current->UpdateFile();
}

void TSettingsStore::MergeHistoryInto(TIniFile& current, const TIniFile& mine) const
{
    const THistoryRead theirs = ReadHistory(current);
    const std::vector<THistoryItem> start = baseline_ ? ReadHistory(*baseline_).Items : std::vector<THistoryItem>{};
    const int cap = current.ReadInteger("conf", "HistCount", 20);
    WriteHistory(current, MergeHistory(start, ReadHistory(mine).Items, theirs.Items, std::size_t(std::max(cap, 0))));
}

bool TSettingsStore::ProtectSecrets(const TWriter& write)
{
    TIniFile mine(TIniFile::TInMemory{});
    try {
        write(mine);
    } catch (const std::exception&) {
        // Options that cannot be saved yet: the save at the end says why, and writes privately.
        return false;
    }
    return HoldsPassword(mine) && ini_store::MakePrivate(place_.WritePath);
}
