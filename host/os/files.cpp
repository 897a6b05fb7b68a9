/*
 * Wraps POSIX file, folder, mapping and volume calls behind game-style names and a per-thread
 * error code. Calls that take a game name first pass it through resolve_path, which writes a host
 * path and tells whether it exists; the system call then works on that path. Callers that may
 * create something go on when the path is missing but not empty, since an empty result means the
 * name could not be resolved. Calls documented as taking a host path skip this step. A directory
 * search holds an open folder from find_first until find_close.
 */
#include "host/os/files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace host {

namespace {
// Each thread has its own value. Success does not clear it in general (file_open does, file_close
// does not), so it is meaningful only right after a failure.
thread_local uint32_t t_lastError = 0;

// Must run before any other call that could change errno. It returns false so that callers can
// pass the failure on in one expression.
bool fail_errno() {
  t_lastError = error_from_errno(errno);
  return false;
}

// Appends a component to the path being built; false when it does not fit.
bool append(char* out, size_t outSize, size_t* len, const char* text, size_t n) {
  // The extra byte is for the terminator, so out stays a valid string after each step: with
  // outSize 8 and *len 3, four more characters fit and five do not.
  if (*len + n + 1 > outSize) return false;
  memcpy(out + *len, text, n);
  *len += n;
  out[*len] = 0;
  return true;
}

// Looks for name in folder dir ignoring case; stores the stored spelling. Of several matches the
// smallest in byte order wins, so the choice does not depend on the folder's listing order.
bool find_ignoring_case(const char* dir, const char* name, char* found, size_t foundSize) {
  // An empty dir stands for the first component of a relative path, which is looked up in the
  // current folder.
  DIR* d = opendir(dir[0] ? dir : ".");
  if (!d) return false;
  bool any = false;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name) != 0) continue;
    if (strlen(e->d_name) + 1 > foundSize) continue;
    // In byte order capitals come first, so of "save", "Save" and "SAVE" the last one is chosen.
    if (!any || strcmp(e->d_name, found) < 0) {
      strcpy(found, e->d_name);
      any = true;
    }
  }
  closedir(d);
  return any;
}
}  // namespace

uint32_t last_error() { return t_lastError; }
void set_last_error(uint32_t code) { t_lastError = code; }

// Several errno values share one code, so the translation cannot be reversed. A folder (EISDIR)
// counts as access denied, as it does in file_open.
uint32_t error_from_errno(int err) {
  switch (err) {
    case 0: return ERR_NONE;
    case ENOENT: return ERR_FILE_NOT_FOUND;
    case ENOTDIR: return ERR_PATH_NOT_FOUND;
    case EMFILE: case ENFILE: return ERR_TOO_MANY_OPEN_FILES;
    case EACCES: case EPERM: case EROFS: case EISDIR: return ERR_ACCESS_DENIED;
    case EBADF: return ERR_INVALID_HANDLE;
    case ENOMEM: return ERR_NOT_ENOUGH_MEMORY;
    case EEXIST: return ERR_FILE_EXISTS;
    case EINVAL: return ERR_INVALID_PARAMETER;
    case ENOSPC: return ERR_DISK_FULL;
    case EDQUOT: return ERR_NOT_ENOUGH_QUOTA;
    case ENOTEMPTY: return ERR_DIR_NOT_EMPTY;
    case ENAMETOOLONG: return ERR_FILENAME_TOO_LONG;
    default: return ERR_GEN_FAILURE;
  }
}

// Builds the path in out one component at a time, checking each on disk before going on to the
// next. With a folder "/data" on disk, "C:\Data\new.sav" loses "C:", starts with "/", has "Data"
// corrected to "data", and ends as "/data/new.sav". If the last part is missing the result is
// false, but out still holds the path, which is what creating callers use.
bool resolve_path(const char* name, char* out, size_t outSize) {
  if (!out || outSize == 0) return false;
  out[0] = 0;
  if (!name || !name[0]) {
    t_lastError = ERR_FILE_NOT_FOUND;
    return false;
  }
  // A drive letter names a volume of the design's machine; here there is one tree.
  const char* p = name;
  // Setting bit 0x20 folds ASCII capitals to small letters, so one range test covers both cases.
  // Only the two characters go: "C:save" becomes the relative name "save".
  if (((p[0] | 0x20) >= 'a' && (p[0] | 0x20) <= 'z') && p[1] == ':') p += 2;

  size_t len = 0;
  bool absolute = (*p == '\\' || *p == '/');
  if (absolute && !append(out, outSize, &len, "/", 1)) return false;
  bool allExist = true;
  char found[256];
  while (*p) {
    while (*p == '\\' || *p == '/') ++p;
    if (!*p) break;
    const char* start = p;
    while (*p && *p != '\\' && *p != '/') ++p;
    size_t n = static_cast<size_t>(p - start);
    // comp and found hold 256 bytes, so a component can have at most 255 characters plus its
    // terminator.
    if (n >= sizeof(found)) {
      t_lastError = ERR_FILENAME_TOO_LONG;
      out[0] = 0;
      return false;
    }
    char comp[256];
    memcpy(comp, start, n);
    comp[n] = 0;
    if (len > 0 && out[len - 1] != '/' && !append(out, outSize, &len, "/", 1)) {
      out[0] = 0;
      t_lastError = ERR_FILENAME_TOO_LONG;
      return false;
    }
    // Marks where this component starts in out: the text before it is the folder to search, and
    // the text from here on is replaced when another spelling is found.
    size_t dirLen = len;
    if (!append(out, outSize, &len, comp, n)) {
      out[0] = 0;
      t_lastError = ERR_FILENAME_TOO_LONG;
      return false;
    }
    // Nothing can exist below a missing component, so later ones are copied without a lookup. "."
    // and ".." are kept as written and do not need a spelling search.
    if (!allExist || strcmp(comp, ".") == 0 || strcmp(comp, "..") == 0) continue;
    struct stat st;
    // lstat does not follow a final link, so a link whose target is gone still counts as existing.
    if (lstat(out, &st) == 0) continue;
    // Not there as written: look for it in another letter case.
    char dir[HOST_PATH_MAX];
    memcpy(dir, out, dirLen);
    dir[dirLen] = 0;
    // Drops the separator from "/data/" but leaves the root "/" whole, since an empty string would
    // mean the current folder.
    if (dirLen > 1 && dir[dirLen - 1] == '/') dir[dirLen - 1] = 0;
    if (find_ignoring_case(dir, comp, found, sizeof(found))) {
      memcpy(out + dirLen, found, n);  // same length: only the case differs
    } else {
      allExist = false;
    }
  }
  // Reached when the name had no components and no leading separator, such as "C:" alone; it then
  // means the current folder.
  if (len == 0) append(out, outSize, &len, ".", 1);
  if (!allExist) t_lastError = ERR_FILE_NOT_FOUND;
  return allExist;
}

int file_open(const char* name, int flags) {
  char path[HOST_PATH_MAX];
  bool exists = resolve_path(name, path, sizeof(path));
  // An empty path means the name was empty or too long, and the resolver has already set the
  // error.
  if (!path[0]) return -1;
  if (!exists && !(flags & OPEN_CREATE)) {
    t_lastError = ERR_FILE_NOT_FOUND;
    return -1;
  }
  int oflags = O_CLOEXEC;
  if ((flags & OPEN_READ) && (flags & OPEN_WRITE))
    oflags |= O_RDWR;
  else if (flags & OPEN_WRITE)
    oflags |= O_WRONLY;
  else
    oflags |= O_RDONLY;
  if (flags & OPEN_CREATE) oflags |= O_CREAT;
  if (flags & OPEN_TRUNCATE) oflags |= O_TRUNC;
  if (flags & OPEN_EXCLUSIVE) oflags |= O_EXCL;
  // Opened without blocking, so that a pipe or a device in a file's place cannot hold the game up in
  // the open; anything but a plain file is then refused (a folder as access denied). Links are followed only for reading: a file
  // written (a save, a cache) never goes through a link to somewhere else.
  oflags |= O_NONBLOCK;
  if (flags & (OPEN_WRITE | OPEN_CREATE | OPEN_TRUNCATE)) oflags |= O_NOFOLLOW;
  int fd;
  do {
    fd = open(path, oflags, 0644);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    // O_NOFOLLOW makes open fail with ELOOP on a final link. A pipe opened only for writing while
    // nobody reads it gives ENXIO because of O_NONBLOCK.
    if (errno == ELOOP || errno == ENXIO) {
      t_lastError = ERR_NOT_A_FILE;
      return -1;
    }
    fail_errno();
    return -1;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    t_lastError = S_ISDIR(st.st_mode) ? ERR_ACCESS_DENIED : ERR_NOT_A_FILE;
    return -1;
  }
  // O_NONBLOCK was wanted only for the open itself, so it is removed before the descriptor goes to
  // the caller.
  const int status = fcntl(fd, F_GETFL);
  if (status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    // The error is saved before close, which may overwrite errno.
    fail_errno();
    close(fd);
    return -1;
  }
  t_lastError = ERR_NONE;
  return fd;
}

bool file_close(int fd) {
  if (fd < 0) {
    t_lastError = ERR_INVALID_HANDLE;
    return false;
  }
  return close(fd) == 0 ? true : fail_errno();
}

int64_t file_size(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0) {
    fail_errno();
    return -1;
  }
  return static_cast<int64_t>(st.st_size);
}

// Repeats pread until length is reached or the file ends: asking for 100 bytes with 60 left
// returns 60. An error partway gives -1 even if earlier bytes are already in the buffer. The
// descriptor's own file offset is neither used nor moved.
int64_t file_pread(int fd, void* buffer, size_t length, uint64_t position) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = pread(fd, static_cast<char*>(buffer) + done, length - done,
                      static_cast<off_t>(position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno();
      return -1;
    }
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

int64_t file_pwrite(int fd, const void* buffer, size_t length, uint64_t position) {
  size_t done = 0;
  while (done < length) {
    ssize_t n = pwrite(fd, static_cast<const char*>(buffer) + done, length - done,
                       static_cast<off_t>(position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      fail_errno();
      return -1;
    }
    // Without this check a write that makes no progress would loop forever. Bytes written by
    // earlier rounds stay in the file.
    if (n == 0) {
      t_lastError = ERR_WRITE_FAULT;
      return -1;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<int64_t>(done);
}

bool file_truncate(int fd, uint64_t size) {
  int r;
  do {
    r = ftruncate(fd, static_cast<off_t>(size));
  } while (r != 0 && errno == EINTR);
  return r == 0 ? true : fail_errno();
}

// The mapping is shared, so writes to a writable view reach the file. Such a view needs a
// descriptor opened for both reading and writing. Pass the same size to file_unmap.
void* file_map(int fd, uint64_t size, bool writable) {
  if (size == 0) {
    t_lastError = ERR_INVALID_PARAMETER;
    return nullptr;
  }
  void* v = mmap(nullptr, static_cast<size_t>(size), writable ? (PROT_READ | PROT_WRITE) : PROT_READ,
                 MAP_SHARED, fd, 0);
  if (v == MAP_FAILED) {
    fail_errno();
    return nullptr;
  }
  return v;
}

void file_unmap(void* view, uint64_t size) {
  if (view && size) munmap(view, static_cast<size_t>(size));
}

bool file_delete(const char* name) {
  char path[HOST_PATH_MAX];
  if (!resolve_path(name, path, sizeof(path))) return false;
  // dir_exists follows links, so a link to a folder is refused just like the folder itself.
  if (dir_exists(path)) {
    t_lastError = ERR_ACCESS_DENIED;
    return false;
  }
  return unlink(path) == 0 ? true : fail_errno();
}

bool file_rename(const char* from, const char* to) {
  char a[HOST_PATH_MAX], b[HOST_PATH_MAX];
  if (!resolve_path(from, a, sizeof(a))) return false;
  // The result is ignored because the target may be new. If it exists in another letter case, b
  // takes the stored spelling and the rename replaces that entry instead of adding a second one.
  resolve_path(to, b, sizeof(b));
  if (!b[0]) return false;
  return rename(a, b) == 0 ? true : fail_errno();
}

bool file_exists(const char* name) {
  char path[HOST_PATH_MAX];
  if (!resolve_path(name, path, sizeof(path))) return false;
  struct stat st;
  // stat follows links, so a link counts by its target, and one whose target is gone gives false
  // even though resolve_path found it.
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool dir_exists(const char* name) {
  char path[HOST_PATH_MAX];
  if (!resolve_path(name, path, sizeof(path))) return false;
  struct stat st;
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {
// Anything already at the path counts as existing, even a plain file. Only the last component is
// created: with a parent missing, mkdir fails. The process umask can remove further bits from
// mode.
bool make_dir(const char* name, mode_t mode) {
  char path[HOST_PATH_MAX];
  if (resolve_path(name, path, sizeof(path))) {
    t_lastError = ERR_ALREADY_EXISTS;
    return false;
  }
  if (!path[0]) return false;
  return mkdir(path, mode) == 0 ? true : fail_errno();
}
}  // namespace

bool dir_create(const char* name) { return make_dir(name, 0755); }
bool dir_create_private(const char* name) { return make_dir(name, 0700); }

bool dir_remove(const char* name) {
  char path[HOST_PATH_MAX];
  if (!resolve_path(name, path, sizeof(path))) return false;
  return rmdir(path) == 0 ? true : fail_errno();
}

uint64_t disk_free(const char* path) {
  char resolved[HOST_PATH_MAX];
  // A null or empty path means the current folder. A missing path is caught by statvfs below,
  // which then fails and gives 0.
  resolve_path(path && path[0] ? path : ".", resolved, sizeof(resolved));
  if (!resolved[0]) return 0;
  struct statvfs vfs;
  if (statvfs(resolved, &vfs) != 0) {
    fail_errno();
    return 0;
  }
  // f_bavail counts blocks open to ordinary users, in units of f_frsize: 1000 blocks of 4096 bytes
  // give 4096000.
  return static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
}

bool volume_blocks(const char* path, uint64_t* available, uint64_t* total) {
  struct statvfs vfs;
  // A null path returns false without touching the last error. Either output pointer may be null
  // when that number is not wanted.
  if (!path || statvfs(path, &vfs) != 0) return path ? fail_errno() : false;
  if (available) *available = static_cast<uint64_t>(vfs.f_bavail);
  if (total) *total = static_cast<uint64_t>(vfs.f_blocks);
  return true;
}

bool file_sync(int fd) { return fsync(fd) == 0 ? true : fail_errno(); }

bool file_is_regular(int fd) {
  struct stat st;
  return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool file_status(const char* path, FileStatus* status) {
  struct stat st;
  if (!path || !status) {
    t_lastError = ERR_INVALID_PARAMETER;
    return false;
  }
  // Follows links, so the status of a link is that of its target; use path_is_link to tell them
  // apart.
  if (stat(path, &st) != 0) return fail_errno();
  status->size = static_cast<uint64_t>(st.st_size);
  status->regular = S_ISREG(st.st_mode);
  status->modified = static_cast<int64_t>(st.st_mtim.tv_sec);
  status->modifiedNs = static_cast<int64_t>(st.st_mtim.tv_nsec);
  status->changed = static_cast<int64_t>(st.st_ctime);
  status->accessed = static_cast<int64_t>(st.st_atime);
  return true;
}

namespace {

// The place a resolved path names: its folder made absolute and free of links, then its last part.
bool canonical_place(const char* path, char* out, size_t outSize) {
  const char* slash = strrchr(path, '/');
  // Three cases: "a.sav" lies in ".", "/a.sav" in "/", and "/data/a.sav" in "/data". The last part
  // is kept out of realpath because it may not exist, which would make the call fail.
  std::string dir = slash == nullptr ? std::string(".") : slash == path ? std::string("/") : std::string(path, slash);
  const char* base = slash == nullptr ? path : slash + 1;
  char* real = realpath(dir.c_str(), nullptr);
  if (real == nullptr) return false;
  // A root folder is written as nothing, so the result is "/a.sav" and not "//a.sav".
  const int n = snprintf(out, outSize, "%s/%s", strcmp(real, "/") == 0 ? "" : real, base);
  free(real);
  // snprintf returns the length it needed, so a value of outSize or more means the text was cut.
  return n > 0 && static_cast<size_t>(n) < outSize;
}

}  // namespace

bool same_file(const char* a, const char* b) {
  char ra[HOST_PATH_MAX], rb[HOST_PATH_MAX];
  resolve_path(a, ra, sizeof ra);
  resolve_path(b, rb, sizeof rb);
  if (!ra[0] || !rb[0]) return false;
  struct stat sa, sb;
  const bool hasA = stat(ra, &sa) == 0, hasB = stat(rb, &sb) == 0;
  // Device and inode together identify a file, so two hard links to it also count as the same.
  if (hasA && hasB) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (hasA != hasB) return false;
  char ca[HOST_PATH_MAX], cb[HOST_PATH_MAX];
  // Both are missing here. If a folder cannot be made absolute, the resolved texts are compared
  // byte for byte instead.
  if (!canonical_place(ra, ca, sizeof ca) || !canonical_place(rb, cb, sizeof cb)) return strcmp(ra, rb) == 0;
  return strcmp(ca, cb) == 0;
}

bool file_make_writable(const char* path) {
  if (!path) {
    t_lastError = ERR_INVALID_PARAMETER;
    return false;
  }
  // The mode is set on the open file, never through a link: a link in the file's place is refused.
  int fd;
  do {
    fd = open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    if (errno == ELOOP) {
      t_lastError = ERR_NOT_A_FILE;
      return false;
    }
    return fail_errno();
  }
  struct stat st;
  // Checked on the open descriptor, so the mode change below applies to the very file that was
  // examined.
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (!ok) t_lastError = ERR_NOT_A_FILE;
  if (ok && fchmod(fd, 0644) != 0) ok = fail_errno();
  close(fd);
  return ok;
}

bool path_is_link(const char* path) {
  struct stat st;
  return path && lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

bool executable_path(char* buffer, size_t size) {
  if (!buffer || size == 0) return false;
  // readlink adds no terminator, so one byte is held back for it.
  ssize_t n = readlink("/proc/self/exe", buffer, size - 1);
  if (n <= 0) {
    buffer[0] = 0;
    return false;
  }
  buffer[n] = 0;
  return true;
}

bool current_directory(char* buffer, size_t size) {
  if (!buffer || size == 0) return false;
  if (!getcwd(buffer, size)) {
    buffer[0] = 0;
    return fail_errno();
  }
  return true;
}

// The current folder belongs to the whole process, so this changes how relative names resolve in
// every thread.
bool set_current_directory(const char* path) {
  char resolved[HOST_PATH_MAX];
  if (!resolve_path(path, resolved, sizeof(resolved))) return false;
  return chdir(resolved) == 0 ? true : fail_errno();
}

// Only ASCII letters are folded. A dot has no special meaning, so "*.*" does not match "readme".
bool wildcard_match(const char* pattern, const char* name) {
  // Iterative match with one back-track point for the last '*'.
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    char pc = *pattern, nc = *name;
    if (pc >= 'A' && pc <= 'Z') pc = static_cast<char>(pc + 32);
    if (nc >= 'A' && nc <= 'Z') nc = static_cast<char>(nc + 32);
    if (*pattern == '*') {
      star = pattern++;
      resume = name;
    } else if (*pattern == '?' || (*pattern && pc == nc)) {
      ++pattern;
      ++name;
    } else if (star) {
      // On a mismatch the last '*' takes in one more character and the rest is tried again. With
      // "*.sav" and "a.sav.sav", the first ".sav" ends the pattern with text left over, so the
      // star grows until the second ".sav" ends both.
      pattern = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

// One running search. find_first allocates it and hands it over only with dir open; find_close
// must release it. The folder is kept because readdir gives bare names, and next_match needs full
// paths for stat.
struct DirSearch {
  DIR* dir;
  char folder[HOST_PATH_MAX];
  char pattern[256];
};

namespace {
// Results come in the folder's listing order, unsorted. Entries whose name or path does not fit,
// or that stat cannot reach (such as a broken link), are passed over, and data is written only for
// a match.
bool next_match(DirSearch* s, FindData* data) {
  while (dirent* e = readdir(s->dir)) {
    if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
    if (!wildcard_match(s->pattern, e->d_name)) continue;
    if (strlen(e->d_name) >= sizeof(data->name)) continue;
    char full[HOST_PATH_MAX];
    int n = snprintf(full, sizeof(full), "%s/%s", s->folder, e->d_name);
    if (n < 0 || static_cast<size_t>(n) >= sizeof(full)) continue;
    struct stat st;
    if (stat(full, &st) != 0) continue;
    strcpy(data->name, e->d_name);
    data->directory = S_ISDIR(st.st_mode);
    data->size = static_cast<uint64_t>(st.st_size);
    data->modified = static_cast<int64_t>(st.st_mtime);
    return true;
  }
  return false;
}
}  // namespace

DirSearch* find_first(const char* pattern, FindData* data) {
  if (!pattern || !pattern[0] || !data) {
    t_lastError = ERR_INVALID_PARAMETER;
    return nullptr;
  }
  // Split into folder and last component.
  const char* last = pattern;
  for (const char* q = pattern; *q; ++q)
    if (*q == '\\' || *q == '/') last = q + 1;
  // For "data\saves\*.sav" this is 11: the folder part keeps its final separator, and last points
  // at "*.sav".
  size_t folderLen = static_cast<size_t>(last - pattern);
  if (strlen(last) >= sizeof(DirSearch::pattern)) {
    t_lastError = ERR_FILENAME_TOO_LONG;
    return nullptr;
  }
  char folderName[HOST_PATH_MAX];
  if (folderLen >= sizeof(folderName)) {
    t_lastError = ERR_FILENAME_TOO_LONG;
    return nullptr;
  }
  memcpy(folderName, pattern, folderLen);
  folderName[folderLen] = 0;
  DirSearch* s = new DirSearch;
  if (folderLen == 0) {
    strcpy(s->folder, ".");
  } else if (!resolve_path(folderName, s->folder, sizeof(s->folder))) {
    // A bare drive root such as "C:\" resolves to "/"; anything else missing is an error.
    if (!s->folder[0]) {
      delete s;
      return nullptr;
    }
    struct stat st;
    if (stat(s->folder, &st) != 0) {
      delete s;
      t_lastError = ERR_PATH_NOT_FOUND;
      return nullptr;
    }
  }
  // A pattern that ends in a separator names only a folder, so all its entries are listed.
  strcpy(s->pattern, last[0] ? last : "*");
  s->dir = opendir(s->folder);
  if (!s->dir) {
    fail_errno();
    delete s;
    return nullptr;
  }
  // The first match is read right away, so a search that finds nothing is cleaned up here and
  // leaves the caller nothing to close.
  if (!next_match(s, data)) {
    closedir(s->dir);
    delete s;
    t_lastError = ERR_FILE_NOT_FOUND;
    return nullptr;
  }
  return s;
}

// A false result does not end the search's lifetime; the caller still has to pass it to
// find_close.
bool find_next(DirSearch* search, FindData* data) {
  if (!search || !data) return false;
  if (next_match(search, data)) return true;
  t_lastError = ERR_NO_MORE_FILES;
  return false;
}

void find_close(DirSearch* search) {
  if (!search) return;
  closedir(search->dir);
  delete search;
}

}  // namespace host
