#include "qrb/kernel/install.hpp"

#include <sys/stat.h>

#include "kernel_fixture.hpp"

namespace qrb::kernel {
namespace {

using testing::KernelHome;
using InstallTest = KernelHome;

// The mask drops the file type and the set-id and sticky bits, so 06755 reads as 0755. The struct
// starts zeroed, so a failed stat gives 0 and the comparison fails. Links are followed.
unsigned mode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_mode & 0777;
}

// A companion is a regular file beside the core whose last extension is so, dll or sys in either
// case. "libcrypto.so.3" ends in ".3", and ".dll" is a bare dot name with no extension, so both
// stay behind with the readme.
TEST_F(InstallTest, CopiesProgramsWithExecBitsAndOnlyCompanionLibraries) {
  fs::path kit = make_kit("companions");
  // Each file holds its own name as content, so a copy can be matched to its source further down.
  for (auto name : {"libwintun.so", "Packet.dll", "Driver.SYS", "readme.txt", ".dll", "libcrypto.so.3"})
    spit(kit / name, name);
  // A folder with a library's name must not be taken for one.
  fs::create_directory(kit / "lib.dll");
  auto k = install_imported_kernel(kernels(), "2.6.4", KernelChannel::Stable, kit / "easytier-core",
                                   kit / "easytier-cli");
  ASSERT_TRUE(k) << k.error();
  // The names are expected in byte order, where capitals sort before small letters, whatever order
  // the directory was read in.
  EXPECT_EQ(k->manifest.companions, (std::vector<std::string>{"Driver.SYS", "Packet.dll", "libwintun.so"}));
  std::set<std::string> files;
  for (const auto& e : fs::directory_iterator(k->dir)) files.insert(e.path().filename().string());
  EXPECT_EQ(files, (std::set<std::string>{"core", "cli", "manifest.json", "Driver.SYS", "Packet.dll",
                                          "libwintun.so"}));
  EXPECT_EQ(mode_of(k->core_path()), 0755u);
  EXPECT_EQ(mode_of(k->cli_path()), 0755u);
  EXPECT_EQ(slurp(k->dir / "Packet.dll"), "Packet.dll");
  EXPECT_EQ(k->manifest.source, "local:" + (kit / "easytier-core").string());
  // The manifest returned to the caller must equal the one read back from disk.
  EXPECT_EQ(*read_manifest(k->dir), k->manifest);
}

// A version becomes a folder name, so one containing a slash gets no path from kernel_dir, and
// install reports InvalidVersion. The plain "2.6.4" at the end shows that dots alone are fine.
TEST_F(InstallTest, VersionsThatWouldLeaveTheStoreAreRefused) {
  fs::path kit = make_kit("escape");
  for (std::string version : {"../../outside", "2.6.4/../../x", "a/b"}) {
    EXPECT_FALSE(kernels().kernel_dir(version)) << version;
    auto k = install_imported_kernel(kernels(), version, KernelChannel::Stable, kit / "easytier-core",
                                     kit / "easytier-cli");
    ASSERT_FALSE(k) << version;
    EXPECT_EQ(k.error().kind(), KernelError::Kind::InvalidVersion) << version;
  }
  EXPECT_FALSE(fs::exists(kernels().root().parent_path() / "outside"));
  EXPECT_TRUE(kernels().kernel_dir("2.6.4"));
}

// All three origins lack a checksum to compare with upstream; only a local import also carries
// "local-import".
TEST_F(InstallTest, OriginDecidesLimits) {
  EXPECT_EQ(import("2.6.4").manifest.limits,
            (std::vector<std::string>{"local-import", "no-checksum-vs-upstream"}));
  InstalledKernel bundled = import("2.6.5", KernelOrigin::Bundled);
  EXPECT_EQ(bundled.manifest.limits, (std::vector<std::string>{"no-checksum-vs-upstream"}));
  // rfind with position 0 is a starts-with test. A manifest without a source becomes an empty
  // string and fails the check rather than being dereferenced.
  EXPECT_EQ(bundled.manifest.source.value_or("").rfind("bundled:", 0), 0u);
  EXPECT_EQ(import("2.6.6", KernelOrigin::Downloaded).manifest.limits,
            (std::vector<std::string>{"no-checksum-vs-upstream"}));
}

// The core is checked before the cli, so with both missing the error names the core. In the third
// case the core path is an existing folder, which is refused just like a missing file.
TEST_F(InstallTest, SourceChecksNameTheRightFile) {
  fs::path kit = make_kit("sources");
  fs::path nowhere = root_ / "nowhere";
  struct Case {
    fs::path core, cli, named;
  } cases[] = {
      {nowhere / "core", nowhere / "cli", nowhere / "core"},
      {kit / "easytier-core", nowhere / "cli", nowhere / "cli"},
      {kit, kit / "easytier-cli", kit},
  };
  for (const auto& c : cases) {
    auto k = install_imported_kernel(kernels(), "2.6.4", KernelChannel::Stable, c.core, c.cli);
    ASSERT_FALSE(k);
    EXPECT_EQ(k.error().to_string(), "kernel binary not found in " + c.named.string());
  }
  // The refusals must not leave a version folder behind, or a later install of 2.6.4 would be
  // turned away.
  EXPECT_FALSE(fs::exists(kernels().kernel_dir("2.6.4").value()));
}

// A user's import may name a link to their own program. The files of a download are taken only
// as what they are: a linked program is refused and a linked library passed over, and no
// library keeps a set-id bit.
TEST_F(InstallTest, ImportsFollowLinksDownloadsDoNot) {
  fs::path kit = make_kit("linked");
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directories(elsewhere);
  fs::rename(kit / "easytier-core", elsewhere / "easytier-core");
  fs::create_symlink(elsewhere / "easytier-core", kit / "easytier-core");
  spit(elsewhere / "private.so", "not this kit's");
  fs::create_symlink(elsewhere / "private.so", kit / "libx.so");

  // The kit's core and libx.so are both links at this point. A local import copies the contents
  // they lead to.
  auto imported = install_kernel(kernels(), "2.6.4", KernelOrigin::Local, KernelChannel::Stable,
                                 kit / "easytier-core", kit / "easytier-cli");
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ(slurp(imported->core_path()), slurp(testing::standin_core()));
  EXPECT_EQ(imported->manifest.companions, std::vector<std::string>{"libx.so"});

  auto downloaded = install_kernel(kernels(), "2.6.5", KernelOrigin::Downloaded, KernelChannel::Stable,
                                   kit / "easytier-core", kit / "easytier-cli");
  ASSERT_FALSE(downloaded);
  EXPECT_EQ(downloaded.error().to_string(), "kernel binary not found in " + (kit / "easytier-core").string());
  EXPECT_FALSE(fs::exists(kernels().kernel_dir("2.6.5").value()));

  // A real file replaces the linked core so that the download gets past the program check and
  // reaches the libraries, where libx.so is still a link.
  fs::remove(kit / "easytier-core");
  fs::copy_file(testing::standin_core(), kit / "easytier-core");
  spit(kit / "libwintun.so", "lib");
  // 06777 is set-user-id and set-group-id plus full access for everyone; the installed copy must
  // come out as 0755.
  fs::permissions(kit / "libwintun.so", static_cast<fs::perms>(06777));
  auto plain = install_kernel(kernels(), "2.6.6", KernelOrigin::Downloaded, KernelChannel::Stable,
                              kit / "easytier-core", kit / "easytier-cli");
  ASSERT_TRUE(plain) << plain.error();
  EXPECT_EQ(plain->manifest.companions, std::vector<std::string>{"libwintun.so"});
  EXPECT_FALSE(fs::exists(plain->dir / "libx.so"));
  EXPECT_EQ(mode_of(plain->dir / "libwintun.so"), 0755u);
  // mode_of masks the set-id bits away, so they need a stat of their own.
  struct stat st {};
  ASSERT_EQ(::stat((plain->dir / "libwintun.so").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07000, 0u);
}

// Anything already at the version's path blocks the install, be it an empty folder or a plain
// file, and must be found unchanged afterwards.
TEST_F(InstallTest, ExistingFolderOrFileRefusesAndIsLeftAlone) {
  fs::path kit = make_kit("again");
  fs::path dir = kernels().kernel_dir("2.6.4").value();
  for (bool as_file : {false, true}) {
    fs::remove_all(dir);
    if (as_file)
      spit(dir, "x");
    else
      fs::create_directories(dir);
    auto k = install_imported_kernel(kernels(), "2.6.4", KernelChannel::Stable, kit / "easytier-core",
                                     kit / "easytier-cli");
    ASSERT_FALSE(k);
    EXPECT_EQ(k.error().to_string(),
              "manifest error at " + dir.string() + ": kernel version already installed; remove it first");
    // One comparison serves both rounds: the path must be a regular file exactly when the round
    // put one there.
    EXPECT_EQ(as_file, fs::is_regular_file(dir));
    if (!as_file) {
      EXPECT_TRUE(fs::is_empty(dir));
    }
  }
}

TEST_F(InstallTest, FailedInstallRemovesTheFolderItCreated) {
  // A companion library whose reading fails half way through the install.
  fs::path kit = make_kit("failing");
  // On Linux this opens as a regular file, but reading from offset 0 fails because nothing is
  // mapped there. The error therefore comes during copying, after the earlier source checks have
  // passed.
  fs::create_symlink("/proc/self/mem", kit / "libfails.so");
  auto k = install_imported_kernel(kernels(), "2.6.4", KernelChannel::Stable, kit / "easytier-core",
                                   kit / "easytier-cli");
  ASSERT_FALSE(k);
  EXPECT_EQ(k.error().kind(), KernelError::Kind::Io);
  EXPECT_TRUE(fs::exists(kernels().root()));
  // The half-made version folder must be gone while the store's root stays.
  EXPECT_TRUE(fs::is_empty(kernels().root()));
}

// verify_installed_kernel reports a mismatch as a successful result with a false flag, while
// ensure_kernel_intact turns it into an error.
TEST_F(InstallTest, DigestsCatchATamperedProgram) {
  InstalledKernel k = import("2.6.4");
  auto clean = verify_installed_kernel(kernels(), "2.6.4");
  ASSERT_TRUE(clean) << clean.error();
  EXPECT_TRUE(clean->core_ok && clean->cli_ok);
  EXPECT_EQ(clean->actual_core, k.manifest.sha256.core);
  EXPECT_EQ(*file_sha256(k.core_path()), *file_sha256(testing::standin_core()));

  spit(k.cli_path(), "not the control tool");
  auto one = verify_installed_kernel(kernels(), "2.6.4");
  ASSERT_TRUE(one);
  EXPECT_TRUE(one->core_ok);
  EXPECT_FALSE(one->cli_ok);
  EXPECT_EQ(one->expected_cli, k.manifest.sha256.cli);
  EXPECT_EQ(ensure_kernel_intact(kernels(), "2.6.4").error().to_string(),
            "kernel 2.6.4 is corrupted (cli); reinstall or remove it");
  // Both programs are now altered, and the message names only the core, which takes precedence
  // over the cli.
  spit(k.core_path(), "not the kernel");
  EXPECT_EQ(ensure_kernel_intact(kernels(), "2.6.4").error().to_string(),
            "kernel 2.6.4 is corrupted (core); reinstall or remove it");

  // A program that cannot be read is an Io error, not a report with cli_ok false.
  fs::remove(k.cli_path());
  EXPECT_EQ(verify_installed_kernel(kernels(), "2.6.4").error().kind(), KernelError::Kind::Io);
}

// A manifest whose digests differ only in letter case or surrounding white space still matches the
// files.
TEST_F(InstallTest, DigestsCompareTrimmedAndCaseBlind) {
  InstalledKernel k = import("2.6.4");
  KernelManifest m = k.manifest;
  for (auto& c : m.sha256.core) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  m.sha256.cli = "  " + m.sha256.cli + "\n";
  ASSERT_TRUE(write_manifest(m, k.dir));
  EXPECT_TRUE(ensure_kernel_intact(kernels(), "2.6.4"));
}

TEST_F(InstallTest, DigestOfKnownBytes) {
  spit(root_ / "abc", "abc");
  EXPECT_EQ(*file_sha256(root_ / "abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // A digest that is merely the beginning of the other does not match.
  EXPECT_FALSE(digest_eq("ab", "abc"));
  EXPECT_TRUE(digest_eq(" AB\t", "ab"));
}

// The origin given at install decides whether removal is allowed: the bundled kernel keeps its
// files, the local one goes.
TEST_F(InstallTest, RemoveRefusesTheShippedKernelAndUnknownVersions) {
  InstalledKernel bundled = import("2.6.4", KernelOrigin::Bundled);
  EXPECT_EQ(remove_kernel(kernels(), "2.6.4").error().to_string(),
            "manifest error at " + bundled.dir.string() +
                ": bundled kernel cannot be uninstalled; it ships with the app");
  EXPECT_TRUE(fs::exists(bundled.core_path()));
  EXPECT_EQ(remove_kernel(kernels(), "9.9.9").error().to_string(), "kernel 9.9.9 is not installed");

  InstalledKernel local = import("2.7.0");
  ASSERT_TRUE(remove_kernel(kernels(), "2.7.0"));
  EXPECT_FALSE(fs::exists(local.dir));
}

TEST_F(InstallTest, RemovingAnEntryRemovesItsLinksNotWhatTheyPointTo) {
  spit(root_ / "outside/notes.txt", "theirs");
  spit(root_ / "outside/deep/photo.jpg", "JPEG");
  InstalledKernel local = import("2.7.0");
  fs::create_directory_symlink(root_ / "outside", local.dir / "linked");
  fs::create_symlink(root_ / "outside/notes.txt", local.dir / "libextra.so");
  ASSERT_TRUE(remove_kernel(kernels(), "2.7.0"));
  // Plain exists() follows links and would call a dangling link absent; symlink_status looks at
  // the entry itself.
  EXPECT_FALSE(fs::exists(fs::symlink_status(local.dir)));
  // An entry that is itself a link to a whole kernel folder elsewhere: the link goes.
  InstalledKernel other = import("2.8.0");
  // The folder moves out of the store and a link takes its place, so removal has to delete the
  // link without descending into it.
  fs::rename(other.dir, root_ / "outside/kernel");
  fs::create_directory_symlink(root_ / "outside/kernel", other.dir);
  ASSERT_TRUE(remove_kernel(kernels(), "2.8.0"));
  EXPECT_FALSE(fs::exists(fs::symlink_status(other.dir)));
  EXPECT_TRUE(fs::exists(root_ / "outside/kernel" / kManifestFile));
  EXPECT_EQ(slurp(root_ / "outside/notes.txt"), "theirs");
  EXPECT_EQ(slurp(root_ / "outside/deep/photo.jpg"), "JPEG");
}

TEST_F(InstallTest, StoreListingAndLoading) {
  // A store whose root does not exist lists as empty, not as an error.
  EXPECT_TRUE(list_installed_kernels(KernelStore(root_ / "absent"))->empty());
  import("2.6.4");
  import("2.10.0");
  InstalledKernel other = import("2.9.0");
  KernelManifest foreign = other.manifest;
  // Only the architecture changes, and that alone keeps 2.9.0 out of the list below.
  foreign.arch = "aarch64";
  ASSERT_TRUE(write_manifest(foreign, other.dir));
  // The folder name plays no part; a plain file is ignored; a broken manifest is skipped.
  fs::rename(kernels().kernel_dir("2.6.4").value(), kernels().root() / "junk");
  spit(kernels().root() / "stray-file", "x");
  fs::create_directories(kernels().kernel_dir("3.0.0").value());
  spit(kernels().kernel_dir("3.0.0").value() / "manifest.json", "not json");
  auto list = list_installed_kernels(kernels());
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> versions;
  for (const auto& m : *list) versions.push_back(m.version);
  EXPECT_EQ(versions, (std::vector<std::string>{"2.10.0", "2.6.4"}));

  // is_installed accepts a folder whose manifest cannot be parsed; loading it is what fails.
  EXPECT_TRUE(is_installed(kernels(), "3.0.0"));
  EXPECT_EQ(load_installed_kernel(kernels(), "3.0.0").error().kind(), KernelError::Kind::Manifest);
  // Versions match whole: "2.10" does not find 2.10.0.
  EXPECT_FALSE(is_installed(kernels(), "2.10"));
  EXPECT_EQ(load_installed_kernel(kernels(), "2.10").error().to_string(), "kernel 2.10 is not installed");

  InstalledKernel k = import("4.0.0");
  // Loading tolerates a missing cli but not a missing core. Once the manifest is gone too, its
  // absence is reported first, and that message carries the folder path in place of the version.
  fs::remove(k.cli_path());
  EXPECT_TRUE(load_installed_kernel(kernels(), "4.0.0"));
  fs::remove(k.core_path());
  EXPECT_EQ(load_installed_kernel(kernels(), "4.0.0").error().to_string(),
            "kernel binary not found in " + k.core_path().string());
  fs::remove(k.dir / "manifest.json");
  EXPECT_EQ(load_installed_kernel(kernels(), "4.0.0").error().to_string(),
            "kernel " + k.dir.string() + " is not installed");
}

TEST_F(InstallTest, ShippedKernelFolderNeedsBothPrograms) {
  fs::path program = root_ / "app" / "quorbel";
  fs::path folder = root_ / "app" / "kernel";
  spit(program, "");
  spit(folder / "core", "");
  EXPECT_FALSE(find_bundled_kernel_beside(program));
  // A folder named cli does not count as the program.
  fs::create_directory(folder / "cli");
  EXPECT_FALSE(find_bundled_kernel_beside(program));
  fs::remove(folder / "cli");
  spit(folder / "cli", "");
  EXPECT_EQ(find_bundled_kernel_beside(program), folder);
  // A bare name has no parent folder to look beside, so nothing is found.
  EXPECT_FALSE(find_bundled_kernel_beside("quorbel"));
}

}  // namespace
}  // namespace qrb::kernel
