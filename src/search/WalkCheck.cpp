#include "search/WalkCheck.h"

#include "platform/UniqueFd.h"
#include "search/FileStamp.h"

#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <system_error>
#include <thread>

namespace quelvo {

namespace {

// folderFd: the entry's folder, opened by the caller (-1: use the path).
bool StillAsWalked(const WalkList& list, const WalkList::Entry& e, int folderFd,
                   CheckedTimes& times) {
    struct statx sx {};
    const unsigned mask = kStampFields | STATX_TYPE | STATX_BTIME;
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT;
    const int rc = folderFd >= 0 ? ::statx(folderFd, list.NameOf(e), flags, mask, &sx)
                                 : ::statx(AT_FDCWD, list.FullPath(e).c_str(), flags, mask, &sx);
    if (rc != 0)
        return false;
    times.Created = CreatedTimeOf(sx);
    const FileStamp stamp = StampOf(sx);
    times.ModifiedNs = stamp.ModifiedNs;
    times.ChangedNs = stamp.ChangedNs;
    return S_ISREG(sx.stx_mode) &&
           static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)) ==
               list.DeviceOf(e) &&
           sx.stx_ino == e.Inode && sx.stx_size == e.Size;
}

} // namespace

bool CheckStillAsWalked(const WalkList& list, const std::vector<FolderTrailPtr>& trails,
                        unsigned threads, const std::vector<std::uint32_t>& files,
                        std::vector<char>& same, std::vector<CheckedTimes>& times,
                        const std::function<bool()>& goOn) {
    const std::size_t count = files.size();
    same.assign(count, 0);
    times.assign(count, CheckedTimes{});
    // Files come in walk order, so a folder's files stand together.
    constexpr std::size_t kChunk = 256;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    const auto work = [&](bool pumping) {
        platform::UniqueFd folder;
        std::uint32_t folderOf = 0;
        bool haveFolder = false;
        bool folderGone = false;
        for (;;) {
            const std::size_t from = next.fetch_add(kChunk);
            if (from >= count)
                return;
            const std::size_t to = std::min(count, from + kChunk);
            for (std::size_t k = from; k < to; ++k) {
                if (stop.load(std::memory_order_relaxed))
                    return;
                const WalkList::Entry& e = list[files[k]];
                if (!haveFolder || e.Folder != folderOf) {
                    folderOf = e.Folder;
                    haveFolder = true;
                    const bool several = k + 1 < to && list[files[k + 1]].Folder == folderOf;
                    // A path too long to look up is reached through its trail.
                    const bool deep = list.MayBeTooLong(e);
                    if (deep)
                        folder = std::move(OpenTrail(*trails[list.ScanFolderOf(e)]).Fd);
                    else
                        folder.reset(
                            several ? ::open(list.FolderOf(e), O_PATH | O_DIRECTORY | O_CLOEXEC)
                                    : -1);
                    // A folder that cannot be opened any more holds nothing
                    // as it was.
                    folderGone = (several || deep) && !folder.valid();
                }
                // Without a folder open: by the whole path.
                same[k] = static_cast<char>(!folderGone &&
                                            StillAsWalked(list, e, folder.get(), times[k]));
                if (pumping && !goOn())
                    stop.store(true);
            }
        }
    };
    std::vector<std::thread> helpers;
    if (count >= 4 * kChunk) {
        for (unsigned i = 1; i < threads; ++i) {
            try {
                helpers.emplace_back(work, false);
            } catch (const std::system_error&) {
                break; // no more threads to be had: fewer hands do it
            }
        }
    }
    work(true);
    for (std::thread& t : helpers)
        t.join();
    if (stop.load())
        return false;
    // The helpers' last entries went on while this thread had nothing left.
    return goOn();
}

} // namespace quelvo
