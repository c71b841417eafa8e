// Every row of the identification tables gives its code and name, and the shared instance
// logs the name once. Proved with a table of version records and a fake system.
#include <gtest/gtest.h>

#include "diag/DebugConsole.h"
#include "platform/fake/FakeConsole.h"
#include "platform/fake/FakeSystemVersion.h"
#include "system/OsVersion.h"

namespace hibernest {
namespace {

// A version record as the system reports it, built one property at a time.
class V {
 public:
  // Starts from a known version on a 32-bit Intel workstation, so a row names only what differs:
  // V(5, 1, 2600) alone already reads as Windows XP Professional. Properties not set here keep the
  // defaults of VersionRecord.
  V(std::uint32_t major, std::uint32_t minor, std::uint32_t build,
    std::uint32_t platform = VersionPlatformNt) {
    r_.VersionKnown = true;
    r_.Platform = platform;
    r_.Major = major;
    r_.Minor = minor;
    r_.Build = build;
    r_.ProductType = ProductWorkstation;
    r_.ProcessorArchitecture = ProcessorIntel;
  }
  // The comma runs the assignment first and then yields the builder, which lets the calls be
  // chained. The other setters work the same way.
  V& Sp(const std::string& text) { return r_.ServicePack = text, *this; }
  V& Product(std::uint8_t type) { return r_.ProductType = type, *this; }
  V& Server() { return Product(ProductServer); }
  // Replaces the whole mask, so a row with several suites must combine them in one call.
  V& Suite(std::uint16_t mask) { return r_.SuiteMask = mask, *this; }
  V& Arch(std::uint16_t architecture) { return r_.ProcessorArchitecture = architecture, *this; }
  // This flag, not the architecture, makes a row 64-bit. The architecture only selects which
  // 64-bit code and wording apply, so 64-bit rows set both.
  V& Wow64() { return r_.Wow64 = true, *this; }
  V& Info(std::uint32_t productType) { return r_.ProductInfo = productType, *this; }
  V& Mce() { return r_.MediaCenterMetric = 1, *this; }
  V& R2() { return r_.ServerR2Metric = 1, *this; }
  // Lets a chain stand directly where a VersionRecord is expected. It returns a copy, so the
  // record outlives the temporary builder.
  operator VersionRecord() const { return r_; }

 private:
  VersionRecord r_;
};

// Here the build holds the version in its high word and the real build number in its low word:
// 0x040A08AE is 4.10 with build 0x08AE, which is 2222.
VersionRecord Nine(std::uint32_t major, std::uint32_t minor, std::uint32_t build) {
  return V(major, minor, build, VersionPlatform9x);
}

TEST(OsVersionTest, EveryRowOfTheDecisionTables) {
  struct Case {
    VersionRecord record;
    std::int32_t code;
    // The exact text, including a leading space where the tables give no base name.
    const char* name;
  };
  // Several rows sit on a limit or settle a precedence. With more than one suite bit on 5.2,
  // compute server wins over datacenter, datacenter over enterprise, and enterprise over blade. In
  // the 9x rows, build 2183 is Windows 98 Second Edition while 2182 is plain Windows 98, and 1081
  // is Windows 95 OEM Service Release 2 while 1080 is plain Windows 95. A version without a base
  // name keeps its suffixes, so 6.3 gives " 9600 32-bit", and an edition number the table lacks,
  // such as 0x65, is left out of the name.
  const Case cases[] = {
      // NT 6.x: base name, edition from the product type, detail and bitness suffixes.
      {V(6, 1, 7601).Sp("Service Pack 1").Arch(ProcessorAmd64).Wow64().Info(1), PlatformNt6X64,
       "Windows 7 Ultimate Edition Service Pack 1 7601 64-bit"},
      {V(6, 1, 7600).Server().Info(10), PlatformNt6,
       "Windows Server 2008 R2 Enterprise Server Edition 7600 32-bit"},
      {V(6, 0, 6002).Sp("Service Pack 2").Info(3), PlatformNt6,
       "Windows Vista Home Premium Edition Service Pack 2 6002 32-bit"},
      {V(6, 0, 6001).Server().Arch(ProcessorIa64).Wow64().Info(15), PlatformNt6Ia64,
       "Windows Server 2008 Enterprise Server Edition for Itanium-based Systems 6001 64-bit"},
      {V(6, 2, 9200).Arch(ProcessorAmd64).Wow64().Info(48), PlatformNt6X64,
       " Professional 9200 64-bit"},
      {V(6, 3, 9600), PlatformNt6, " 9600 32-bit"},  // no product information
      {V(6, 1, 7601).Info(0x65), PlatformNt6, "Windows 7 7601 32-bit"},
      {V(6, 0, 6000).Info(3).Mce(), PlatformNt6,
       "Windows Vista Home Premium Edition 6000 MCE 32-bit"},
      // NT 5.2: only WOW64 is classified; base name and edition by their own tables.
      {V(5, 2, 3790).Server(), PlatformUnknown, "Windows Server 2003 Standard Edition 3790 32-bit"},
      {V(5, 2, 3790).Sp("Service Pack 2").Arch(ProcessorAmd64).Wow64(), PlatformNt52X64,
       "Windows XP Professional x64 Edition Service Pack 2 3790 64-bit"},
      {V(5, 2, 3790).Server().Suite(SuiteDatacenter).Arch(ProcessorAmd64).Wow64().R2(),
       PlatformNt52X64, "Windows Server 2003 R2 Datacenter x64 Edition 3790 64-bit"},
      {V(5, 2, 3790).Server().Suite(SuiteStorageServer), PlatformUnknown,
       "Windows Storage Server 2003 Standard Edition 3790 32-bit"},
      {V(5, 2, 3790).Server().Suite(SuiteHomeServer), PlatformUnknown,
       "Windows Home Server Standard Edition 3790 32-bit"},
      {V(5, 2, 3790).Server().Suite(SuiteDatacenter).Arch(ProcessorIa64).Wow64(), PlatformNt52Ia64,
       "Windows Server 2003 Datacenter Edition for Itanium-based Systems 3790 64-bit"},
      {V(5, 2, 3790).Server().Suite(SuiteEnterprise).Arch(ProcessorIa64).Wow64(), PlatformNt52Ia64,
       "Windows Server 2003 Enterprise Edition for Itanium-based Systems 3790 64-bit"},
      {V(5, 2, 3790).Server().Arch(ProcessorIa64).Wow64(), PlatformNt52Ia64,
       "Windows Server 2003 3790 64-bit"},
      {V(5, 2, 3790).Server().Suite(SuiteEnterprise).Arch(ProcessorAmd64).Wow64(), PlatformNt52X64,
       "Windows Server 2003 Enterprise x64 Edition 3790 64-bit"},
      {V(5, 2, 3790).Server().Arch(ProcessorAmd64).Wow64(), PlatformNt52X64,
       "Windows Server 2003 Standard x64 Edition 3790 64-bit"},
      {V(5, 2, 3790).Server().Suite(SuiteComputeServer | SuiteDatacenter), PlatformUnknown,
       "Windows Server 2003 Compute Cluster Edition 3790 32-bit"},
      {V(5, 2, 3790).Server().Suite(SuiteDatacenter | SuiteEnterprise), PlatformUnknown,
       "Windows Server 2003 Datacenter Edition 3790 32-bit"},
      {V(5, 2, 3790).Server().Suite(SuiteEnterprise | SuiteBlade), PlatformUnknown,
       "Windows Server 2003 Enterprise Edition 3790 32-bit"},
      {V(5, 2, 3790).Server().Suite(SuiteBlade), PlatformUnknown,
       "Windows Server 2003 Web Edition 3790 32-bit"},
      // NT 5.1 and 5.0.
      {V(5, 1, 2600).Sp("Service Pack 3"), PlatformNt,
       "Windows XP Professional Service Pack 3 2600 32-bit"},
      {V(5, 1, 2600).Suite(SuitePersonal), PlatformNt, "Windows XP Home Edition 2600 32-bit"},
      {V(5, 1, 2600).Sp("Service Pack 2").Mce(), PlatformNt,
       "Windows XP Professional Service Pack 2 2600 MCE 32-bit"},
      {V(5, 0, 2195).Sp("Service Pack 4"), PlatformNt,
       "Windows 2000 Professional Service Pack 4 2195 32-bit"},
      {V(5, 0, 2195).Server().Suite(SuiteDatacenter | SuiteEnterprise), PlatformNt,
       "Windows 2000 Datacenter Server 2195 32-bit"},
      {V(5, 0, 2195).Product(ProductDomainController).Suite(SuiteEnterprise), PlatformNt,
       "Windows 2000 Advanced Server 2195 32-bit"},
      {V(5, 0, 2195).Server(), PlatformNt, "Windows 2000 Server 2195 32-bit"},
      // Later NT versions than the tables know: no code, yet a line.
      {V(5, 3, 3800).Sp("Service Pack 1"), PlatformUnknown, " Service Pack 1 3800 32-bit"},
      {V(10, 0, 19045).Arch(ProcessorAmd64).Wow64().Info(48), PlatformUnknown, " 19045 64-bit"},
      // NT up to 4: no edition and no detail suffix.
      {V(4, 0, 1381).Sp("Service Pack 6"), PlatformNt, "Windows NT 4 32-bit"},
      {V(3, 51, 1057), PlatformNt, "Windows NT 3.51 32-bit"},
      {V(3, 10, 528), PlatformNt, " 32-bit"},
      // The 9x family: the build number is the low word.
      {Nine(4, 90, 0x045A0BB8), Platform9x, "Windows Millennium Edition 32-bit"},
      {Nine(4, 10, 0x040A08AE), Platform9x, "Windows 98 Second Edition 32-bit"},
      {Nine(4, 10, 0x040A0887), Platform9x, "Windows 98 Second Edition 32-bit"},  // 2183
      {Nine(4, 10, 0x040A0886), Platform9x, "Windows 98 32-bit"},                 // 2182
      {Nine(4, 0, 0x04000457), Platform9x, "Windows 95 OEM Service Release 2 32-bit"},
      {Nine(4, 3, 0x04030439), Platform9x, "Windows 95 OEM Service Release 2 32-bit"},  // 1081
      {Nine(4, 0, 0x04000438), Platform9x, "Windows 95 32-bit"},                        // 1080
      {Nine(4, 5, 0x040503B6), Platform9x, " 32-bit"},
      {Nine(4, 20, 0x04140BB8), Platform9x, " 32-bit"},
      // Neither family: no code, no name, no line.
      {Nine(5, 0, 3000), PlatformUnknown, ""},
      {V(3, 11, 0, VersionPlatformWin32s), PlatformUnknown, ""},
  };
  for (const Case& c : cases) {
    // Identify works on the record alone, without the shared instance or the log, so the rows
    // cannot affect one another.
    const TOsVersion os = TOsVersion::Identify(c.record);
    EXPECT_EQ(os.OsName, c.name) << c.record.Major << "." << c.record.Minor;
    EXPECT_EQ(os.PlatformCode, c.code) << c.name;
    // The 64-bit answer follows the WOW64 flag even where no platform code is found, as for
    // version 10.0.
    EXPECT_EQ(os.Is64Bit, c.record.Wow64) << c.name;
  }
}

TEST(OsVersionTest, DetailFieldsAreKeptOnlyWhereTheSuffixApplies) {
  // For NT 5.1 the suffix applies, so service pack, build and media center flag are all kept as
  // fields.
  const TOsVersion xp = TOsVersion::Identify(V(5, 1, 2600).Sp("Service Pack 2").Mce());
  EXPECT_EQ(xp.ServicePack, "Service Pack 2");
  EXPECT_EQ(xp.BuildNumber, 2600u);
  EXPECT_TRUE(xp.MediaCenter);

  // The record carries a service pack, a build and the media center flag just as above, but the NT
  // 4 name has no detail suffix. The fields therefore stay at empty, 0 and false instead of
  // holding values the name does not show.
  const TOsVersion nt4 = TOsVersion::Identify(V(4, 0, 1381).Sp("Service Pack 6").Mce());
  EXPECT_EQ(nt4.ServicePack, "");
  EXPECT_EQ(nt4.BuildNumber, 0u);
  EXPECT_FALSE(nt4.MediaCenter);
}

TEST(OsVersionTest, LinuxStaysUnclassifiedAndIsNamedForTheLog) {
  VersionRecord r;
  r.VersionKnown = true;
  r.Platform = VersionPlatformLinux;
  r.PrettyName = "Debian GNU/Linux 12 (bookworm)";
  r.KernelRelease = "6.1.0-18-amd64";
  // Linux takes its bitness from this field. Is64Bit still ends up false, because it mirrors the
  // WOW64 flag, which is not set here; code that needs the Linux bitness cannot rely on it.
  r.Bits = 64;
  const TOsVersion os = TOsVersion::Identify(r);
  EXPECT_EQ(os.PlatformCode, PlatformUnknown);
  EXPECT_FALSE(os.Is64Bit);
  EXPECT_EQ(os.OsName, "Debian GNU/Linux 12 (bookworm) kernel 6.1.0-18-amd64 64-bit");

  // Without a distribution name the line starts with "Linux" instead, so the log still says which
  // kernel is running.
  r.PrettyName.clear();
  r.Bits = 32;
  EXPECT_EQ(TOsVersion::Identify(r).OsName, "Linux kernel 6.1.0-18-amd64 32-bit");
}

TEST(OsVersionTest, UnreadableVersionLeavesOnlyTheWow64Answer) {
  // VersionKnown is left at its default and no version fields are filled in, so there is nothing
  // to classify. The WOW64 flag is still carried over, which means Is64Bit can be true while the
  // name is empty.
  VersionRecord r;
  r.Wow64 = true;
  const TOsVersion os = TOsVersion::Identify(r);
  EXPECT_EQ(os.PlatformCode, PlatformUnknown);
  EXPECT_TRUE(os.OsName.empty());
  EXPECT_TRUE(os.Is64Bit);
}

// Gives each test its own console and system to hand to the shared objects. TearDown runs before
// these members are destroyed, so the shared objects are gone while what they were given still
// exists.
class OsVersionInstanceTest : public ::testing::Test {
 protected:
  void TearDown() override {
    TOsVersion::ReleaseInstance();
    TDebugConsole::ReleaseInstance();
  }
  FakeConsole console;
  FakeSystemVersion system;
};

TEST_F(OsVersionInstanceTest, FirstInstanceIdentifiesOnceAndLogsTheNameAsHeading) {
  // The console object must be created with the fake before the version object, because the name
  // is logged while the first version instance is being made.
  TDebugConsole::GetInstance(true, &console);
  system.Record = V(5, 1, 2600).Sp("Service Pack 3");
  TOsVersion& os = TOsVersion::GetInstance(system);
  EXPECT_EQ(&TOsVersion::GetInstance(system), &os);
  // Two calls to GetInstance led to one read: the second returns the existing object and does not
  // ask the system again.
  EXPECT_EQ(system.Reads, 1);
  EXPECT_EQ(os.PlatformCode, PlatformNt);

  ASSERT_EQ(console.Pieces.size(), 1u);
  EXPECT_EQ(console.Pieces[0].attribute, LogHeading);
  // The heading arrives as a single piece with the line break in front of the text, not after it.
  EXPECT_EQ(console.Pieces[0].text, "\nWindows XP Professional Service Pack 3 2600 32-bit");
}

TEST_F(OsVersionInstanceTest, NoLineWithoutAName) {
  // Two ways to end up without a name: a version that could not be read, and a 9x version 3.95
  // that no table row covers.
  for (const VersionRecord& record : {VersionRecord{}, Nine(3, 95, 0)}) {
    // Without the release the second pass would get the object made from the first record and
    // never look at the new one.
    TOsVersion::ReleaseInstance();
    system.Record = record;
    EXPECT_EQ(TOsVersion::GetInstance(system).PlatformCode, PlatformUnknown);
  }
  // Checked once after both passes; a line logged by either of them would still be pending here.
  EXPECT_TRUE(TDebugConsole::GetInstance(false).PendingLines().empty());
}

}  // namespace
}  // namespace hibernest
