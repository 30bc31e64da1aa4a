#include <aclapi.h>
#include <gtest/gtest.h>
#include <sddl.h>
#include <windows.h>

#include "host/trust.h"
#include "test_support.h"

namespace keldor {
namespace {

// A security descriptor made from SDDL, as a sysop's icacls would set it.
class Described {
 public:
  explicit Described(const char* sddl) {
    ok_ = ::ConvertStringSecurityDescriptorToSecurityDescriptorA(
        sddl, SDDL_REVISION_1, &descriptor_, nullptr);
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    if (ok_)
      ::GetSecurityDescriptorDacl(descriptor_, &present, &acl_, &defaulted);
  }
  ~Described() { ::LocalFree(descriptor_); }
  bool ok() const { return ok_; }
  PSECURITY_DESCRIPTOR descriptor() const { return descriptor_; }
  PACL acl() const { return acl_; }

 private:
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  PACL acl_ = nullptr;
  bool ok_ = false;
};

// Anyone who may open the log may lock its end, or keep writers out with
// their sharing mode: the groups every account is in are named.
TEST(TrustTest, TheGroupsOfEveryAccountThatMayOpenAFileAreNamed) {
  struct Case {
    const char* sddl;
    std::optional<std::string> who;
  } cases[] = {
      {"D:P(A;;FA;;;SY)(A;;FA;;;BA)", std::nullopt},
      {"D:P(A;;FA;;;SY)(A;;0x1200a9;;;BU)", "Users"},
      {"D:P(A;;FA;;;SY)(A;;FRFW;;;WD)", "Everyone"},
      {"D:P(A;;FA;;;SY)(A;;FA;;;AU)", "Authenticated Users"},
      {"D:P(A;;FA;;;SY)(A;;GR;;;IU)", "INTERACTIVE"},
      // Its attributes alone, or only what files made inside it inherit.
      {"D:P(A;;FA;;;SY)(A;;0x80;;;WD)", std::nullopt},
      {"D:P(A;;FA;;;SY)(A;OICIIO;FA;;;WD)", std::nullopt},
      {"D:P(D;;FA;;;WD)", std::nullopt},
  };
  for (const Case& c : cases) {
    Described described(c.sddl);
    ASSERT_TRUE(described.ok()) << c.sddl;
    EXPECT_EQ(others_in_access_list(described.acl()), c.who) << c.sddl;
  }
  EXPECT_EQ(others_in_access_list(nullptr), "Everyone");
}

// A file's own access list, as the host gives it.
TEST(TrustTest, AFilesAccessListIsReadFromTheFile) {
  testing::TempDir dir;
  const std::string path = dir / "tarvine.log";
  testing::write_file(path, "old\r\n");
  HANDLE file = ::CreateFileA(path.c_str(), READ_CONTROL | WRITE_DAC,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  for (const char* sddl :
       {"D:P(A;;FA;;;SY)(A;;FRFW;;;WD)", "D:P(A;;FA;;;SY)(A;;FA;;;OW)"}) {
    Described described(sddl);
    ASSERT_TRUE(described.ok());
    ASSERT_TRUE(::SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION,
                                          described.descriptor()));
    EXPECT_EQ(others_may_open(path),
              std::string(sddl).find("WD") != std::string::npos
                  ? std::optional<std::string>("Everyone")
                  : std::nullopt)
        << sddl;
  }
  ::CloseHandle(file);
  EXPECT_EQ(others_may_open(dir / "missing.log"), std::nullopt);
}

}  // namespace
}  // namespace keldor
