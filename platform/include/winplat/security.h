// Access control of files and folders: security identifiers, access lists and the named-object
// calls that read and replace a path's discretionary access list. The layouts of SIDs, ACLs and
// ACEs are the OS's documented self-relative ones, so a list can be walked with GetAce.
//
// Every path carries an access list: the one stored for it, or else the inheritable entries of
// its nearest folder with a stored list, or else the machine's default (Administrators and
// SYSTEM all access, Users read and execute). When the machine enforces file access
// (machine.conf enforce_file_access=1), CreateFileW, CreateDirectoryW, RemoveDirectoryW,
// DeleteFileW, MoveFileExW, CopyFileW, the profile calls (reading and writing) and _lopen check
// the current user's groups against that list and fail with ERROR_ACCESS_DENIED (a profile read
// gives its default). A file's list goes with it when it is moved (files.h, MoveFileExW).
#pragma once

#include <winplat/types.h>

#ifndef _WINPLAT_ACCESS_MASK_DEFINED
#define _WINPLAT_ACCESS_MASK_DEFINED
typedef DWORD ACCESS_MASK;
#endif

// ---- Rights -------------------------------------------------------------------------------------
#define DELETE 0x00010000L
#ifndef READ_CONTROL
#define READ_CONTROL 0x00020000L
#endif
#define WRITE_DAC 0x00040000L
#define WRITE_OWNER 0x00080000L
#define SYNCHRONIZE 0x00100000L
#define GENERIC_EXECUTE 0x20000000UL
#define GENERIC_ALL 0x10000000UL
#ifndef GENERIC_READ
#define GENERIC_READ 0x80000000UL
#define GENERIC_WRITE 0x40000000UL
#endif
#define FILE_READ_DATA 0x0001
#define FILE_WRITE_DATA 0x0002
#define FILE_APPEND_DATA 0x0004
#define FILE_READ_EA 0x0008
#define FILE_WRITE_EA 0x0010
#define FILE_EXECUTE 0x0020
#define FILE_DELETE_CHILD 0x0040
#define FILE_READ_ATTRIBUTES 0x0080
#define FILE_WRITE_ATTRIBUTES 0x0100
#define FILE_LIST_DIRECTORY FILE_READ_DATA
#define FILE_ADD_FILE FILE_WRITE_DATA
#define FILE_ADD_SUBDIRECTORY FILE_APPEND_DATA
#define FILE_GENERIC_READ (READ_CONTROL | FILE_READ_DATA | FILE_READ_ATTRIBUTES | FILE_READ_EA | SYNCHRONIZE)
#define FILE_GENERIC_WRITE \
  (READ_CONTROL | FILE_WRITE_DATA | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA | FILE_APPEND_DATA | SYNCHRONIZE)
#define FILE_GENERIC_EXECUTE (READ_CONTROL | FILE_READ_ATTRIBUTES | FILE_EXECUTE | SYNCHRONIZE)
#define FILE_ALL_ACCESS 0x001F01FFL

// ---- Security identifiers -----------------------------------------------------------------------
struct SID_IDENTIFIER_AUTHORITY {
  BYTE Value[6];
};
struct SID {
  BYTE Revision;
  BYTE SubAuthorityCount;
  SID_IDENTIFIER_AUTHORITY IdentifierAuthority;
  DWORD SubAuthority[1];
};
typedef void* PSID;
#define SID_REVISION 1
#define SID_MAX_SUB_AUTHORITIES 15
#define SECURITY_MAX_SID_SIZE 68
#define SECURITY_WORLD_SID_AUTHORITY {{0, 0, 0, 0, 0, 1}}
#define SECURITY_NT_AUTHORITY {{0, 0, 0, 0, 0, 5}}
#define SECURITY_WORLD_RID 0x00000000L
#define SECURITY_LOCAL_SYSTEM_RID 0x00000012L
#define SECURITY_BUILTIN_DOMAIN_RID 0x00000020L
#define DOMAIN_ALIAS_RID_ADMINS 0x00000220L
#define DOMAIN_ALIAS_RID_USERS 0x00000221L

enum WELL_KNOWN_SID_TYPE {
  WinWorldSid = 1,
  WinLocalSystemSid = 22,
  WinBuiltinAdministratorsSid = 26,
  WinBuiltinUsersSid = 27,
};

// ---- Access lists -------------------------------------------------------------------------------
struct ACL {
  BYTE AclRevision;
  BYTE Sbz1;
  WORD AclSize;
  WORD AceCount;
  WORD Sbz2;
};
typedef ACL* PACL;
#define ACL_REVISION 2

struct ACE_HEADER {
  BYTE AceType;
  BYTE AceFlags;
  WORD AceSize;
};
#define ACCESS_ALLOWED_ACE_TYPE 0x0
#define ACCESS_DENIED_ACE_TYPE 0x1
struct ACCESS_ALLOWED_ACE {
  ACE_HEADER Header;
  ACCESS_MASK Mask;
  DWORD SidStart;
};
typedef ACCESS_ALLOWED_ACE ACCESS_DENIED_ACE;

// AceFlags.
#define OBJECT_INHERIT_ACE 0x1
#define CONTAINER_INHERIT_ACE 0x2
#define NO_PROPAGATE_INHERIT_ACE 0x4
#define INHERIT_ONLY_ACE 0x8
#define INHERITED_ACE 0x10

// SetEntriesInAclW.
enum ACCESS_MODE { NOT_USED_ACCESS = 0, GRANT_ACCESS, SET_ACCESS, DENY_ACCESS, REVOKE_ACCESS };
enum MULTIPLE_TRUSTEE_OPERATION { NO_MULTIPLE_TRUSTEE };
enum TRUSTEE_FORM { TRUSTEE_IS_SID = 0, TRUSTEE_IS_NAME = 1 };
enum TRUSTEE_TYPE {
  TRUSTEE_IS_UNKNOWN = 0,
  TRUSTEE_IS_USER,
  TRUSTEE_IS_GROUP,
  TRUSTEE_IS_DOMAIN,
  TRUSTEE_IS_ALIAS,
  TRUSTEE_IS_WELL_KNOWN_GROUP,
};
struct TRUSTEE_W {
  TRUSTEE_W* pMultipleTrustee;
  MULTIPLE_TRUSTEE_OPERATION MultipleTrusteeOperation;
  TRUSTEE_FORM TrusteeForm;
  TRUSTEE_TYPE TrusteeType;
  LPWSTR ptstrName;  // with TRUSTEE_IS_SID: the SID
};
#define NO_INHERITANCE 0x0
#define SUB_OBJECTS_ONLY_INHERIT 0x1
#define SUB_CONTAINERS_ONLY_INHERIT 0x2
#define SUB_CONTAINERS_AND_OBJECTS_INHERIT 0x3
struct EXPLICIT_ACCESS_W {
  DWORD grfAccessPermissions;
  ACCESS_MODE grfAccessMode;
  DWORD grfInheritance;
  TRUSTEE_W Trustee;
};
typedef EXPLICIT_ACCESS_W* PEXPLICIT_ACCESS_W;

// ---- Named objects ------------------------------------------------------------------------------
enum SE_OBJECT_TYPE { SE_UNKNOWN_OBJECT_TYPE = 0, SE_FILE_OBJECT = 1 };
typedef DWORD SECURITY_INFORMATION;
#define OWNER_SECURITY_INFORMATION 0x00000001L
#define GROUP_SECURITY_INFORMATION 0x00000002L
#define DACL_SECURITY_INFORMATION 0x00000004L
#ifndef _WINPLAT_PSECURITY_DESCRIPTOR_DEFINED
#define _WINPLAT_PSECURITY_DESCRIPTOR_DEFINED
typedef PVOID PSECURITY_DESCRIPTOR;
#endif

#define LMEM_FIXED 0x0000
#define LMEM_ZEROINIT 0x0040
#define LPTR (LMEM_FIXED | LMEM_ZEROINIT)
typedef void* HLOCAL;

extern "C" {
// Local memory: blocks the security calls hand out, freed with LocalFree (NULL on success).
WINPLAT_EXPORT HLOCAL WINAPI LocalAlloc(UINT uFlags, SIZE_T uBytes);
WINPLAT_EXPORT HLOCAL WINAPI LocalFree(HLOCAL hMem);

WINPLAT_EXPORT BOOL WINAPI AllocateAndInitializeSid(SID_IDENTIFIER_AUTHORITY* pIdentifierAuthority,
                                                    BYTE nSubAuthorityCount, DWORD nSubAuthority0,
                                                    DWORD nSubAuthority1, DWORD nSubAuthority2,
                                                    DWORD nSubAuthority3, DWORD nSubAuthority4,
                                                    DWORD nSubAuthority5, DWORD nSubAuthority6,
                                                    DWORD nSubAuthority7, PSID* pSid);
WINPLAT_EXPORT PVOID WINAPI FreeSid(PSID pSid);
// The well-known groups above; the domain SID is not used. *cbSid in, the size written out.
WINPLAT_EXPORT BOOL WINAPI CreateWellKnownSid(WELL_KNOWN_SID_TYPE WellKnownSidType, PSID DomainSid, PSID pSid,
                                              DWORD* cbSid);
WINPLAT_EXPORT BOOL WINAPI IsValidSid(PSID pSid);
WINPLAT_EXPORT DWORD WINAPI GetLengthSid(PSID pSid);
WINPLAT_EXPORT BOOL WINAPI EqualSid(PSID pSid1, PSID pSid2);
WINPLAT_EXPORT BOOL WINAPI GetAce(PACL pAcl, DWORD dwAceIndex, LPVOID* pAce);

// Builds a new list (LocalFree) from an old one and the entries: GRANT_ACCESS adds its rights
// to the trustee's allowing entry of the same inheritance (or adds one), SET_ACCESS replaces the
// trustee's allowing entries, DENY_ACCESS puts a denying entry first, REVOKE_ACCESS removes the
// trustee's entries. Trustees by SID only. An error code.
WINPLAT_EXPORT DWORD WINAPI SetEntriesInAclW(ULONG cCountOfExplicitEntries, PEXPLICIT_ACCESS_W pListOfExplicitEntries,
                                             PACL OldAcl, PACL* NewAcl);
// DACL_SECURITY_INFORMATION only, of SE_FILE_OBJECT paths. *ppDacl points into
// *ppSecurityDescriptor, which the caller frees with LocalFree. An error code.
WINPLAT_EXPORT DWORD WINAPI GetNamedSecurityInfoW(LPCWSTR pObjectName, SE_OBJECT_TYPE ObjectType,
                                                  SECURITY_INFORMATION SecurityInfo, PSID* ppsidOwner,
                                                  PSID* ppsidGroup, PACL* ppDacl, PACL* ppSacl,
                                                  PSECURITY_DESCRIPTOR* ppSecurityDescriptor);
// Stores the path's list. Changing a list needs WRITE_DAC, which Administrators hold.
WINPLAT_EXPORT DWORD WINAPI SetNamedSecurityInfoW(LPWSTR pObjectName, SE_OBJECT_TYPE ObjectType,
                                                  SECURITY_INFORMATION SecurityInfo, PSID psidOwner, PSID psidGroup,
                                                  PACL pDacl, PACL pSacl);
}
