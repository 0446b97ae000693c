/* A host written in C against the module's binary layout alone: it loads KorvutraceV4.so, registers it
 * into a scratch registry file, finds the class through the registry, drives the object through its
 * function table and through IDispatch::Invoke, and unregisters again. Nothing of the component's
 * C++ headers is used here. */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>
#include <unistd.h>

/* Signed, so the failure codes, whose top bit is set, are negative, while S_OK and S_FALSE are
   not. */
typedef int32_t HRESULT;
/* The interface uses 16-bit characters. wchar_t has 32 bits on Linux, so char16_t and u"" literals
   are needed. */
typedef char16_t OLECHAR;
/* Points at the first character. The length is asked of the module through SysStringLen instead of
   being searched for. */
typedef OLECHAR* BSTR;

/* Sixteen bytes without padding. The first three fields are numbers in the machine's byte order,
   the last eight are plain bytes in the order they are written. */
typedef struct {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;

/* The layout must match the module's byte for byte. vt and three unused words fill the first 8
   bytes, and the union starts at offset 8. */
typedef struct {
    uint16_t vt, r1, r2, r3;
    union {
        uint16_t uiVal;
        uint64_t ullVal;
        BSTR bstrVal;
        BSTR* pbstrVal;
        /* Holds no value here, but its two pointers make the union 16 bytes and the whole struct
           24 on a 64-bit system. Without it the struct would be 16, and the module would find the
           second element of an argument array in the wrong place. */
        struct { void* a; void* b; } record;
    };
} VARIANT;

/* rgvarg holds the arguments in reverse order: element 0 is the method's last parameter. */
typedef struct {
    VARIANT* rgvarg;
    int32_t* rgdispidNamedArgs;
    uint32_t cArgs;
    uint32_t cNamedArgs;
} DISPPARAMS;

/* VT_BYREF is a flag added to a type: VT_BSTR | VT_BYREF is 0x4008, the address of a BSTR that the
   callee fills. */
enum { VT_BSTR = 8, VT_UI2 = 18, VT_BYREF = 0x4000 };
#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
/* The u suffix and the cast turn a value too large for int32_t into the negative code the module
   returns, so both sides of a comparison have the same type. */
#define E_NOINTERFACE ((HRESULT)0x80004002u)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005u)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000Eu)
#define DISPATCH_METHOD 1

typedef struct IKorvuTrace IKorvuTrace;
typedef struct IUnknown IUnknown;
typedef struct IClassFactory IClassFactory;

/* The first three slots of every interface. */
typedef struct {
    HRESULT (*QueryInterface)(IUnknown*, const GUID*, void**);
    uint32_t (*AddRef)(IUnknown*);
    uint32_t (*Release)(IUnknown*);
} IUnknownVtbl;
struct IUnknown { const IUnknownVtbl* lpVtbl; };

/* The first three slots repeat those of IUnknown, as in each interface table, so a factory can
   also be used through an IUnknown pointer. */
typedef struct {
    HRESULT (*QueryInterface)(IClassFactory*, const GUID*, void**);
    uint32_t (*AddRef)(IClassFactory*);
    uint32_t (*Release)(IClassFactory*);
    HRESULT (*CreateInstance)(IClassFactory*, IUnknown*, const GUID*, void**);
    HRESULT (*LockServer)(IClassFactory*, int32_t);
} IClassFactoryVtbl;
struct IClassFactory { const IClassFactoryVtbl* lpVtbl; };

/* A call goes by position alone, so the order and signatures here are the contract: three IUnknown
   slots, four of IDispatch, then the component's own. A slot added, dropped or moved would make
   later calls land in the wrong function. The table may stop early because it is only reached
   through a pointer. */
typedef struct {
    HRESULT (*QueryInterface)(IKorvuTrace*, const GUID*, void**);
    uint32_t (*AddRef)(IKorvuTrace*);
    uint32_t (*Release)(IKorvuTrace*);
    HRESULT (*GetTypeInfoCount)(IKorvuTrace*, uint32_t*);
    HRESULT (*GetTypeInfo)(IKorvuTrace*, uint32_t, uint32_t, void**);
    HRESULT (*GetIDsOfNames)(IKorvuTrace*, const GUID*, OLECHAR**, uint32_t, uint32_t, int32_t*);
    HRESULT (*Invoke)(IKorvuTrace*, int32_t, const GUID*, uint32_t, uint16_t, DISPPARAMS*, VARIANT*, void*,
                      uint32_t*);
    HRESULT (*FtpGetTraceFileList)(IKorvuTrace*, uint16_t, BSTR*);
    HRESULT (*FtpGetTraceFile)(IKorvuTrace*, BSTR, BSTR*);
    HRESULT (*NfsGetTraceFile)(IKorvuTrace*, BSTR, BSTR*);
    HRESULT (*FtpSetConnectInfo)(IKorvuTrace*, BSTR, BSTR, BSTR, BSTR, BSTR*);
    HRESULT (*ParseFile)(IKorvuTrace*, BSTR, uint16_t, uint16_t, uint16_t, BSTR*, BSTR*);
    HRESULT (*FtpParseFile)(IKorvuTrace*, BSTR, uint16_t, uint16_t, uint16_t, BSTR*, BSTR*);
    HRESULT (*NfsParseFile)(IKorvuTrace*, BSTR, uint16_t, uint16_t, uint16_t, BSTR*, BSTR*);
    HRESULT (*NfsSetConnectInfo)(IKorvuTrace*, BSTR, BSTR*);
    HRESULT (*NfsGetTraceFileList)(IKorvuTrace*, uint16_t, BSTR*);
    HRESULT (*SetWorkingDir)(IKorvuTrace*, BSTR, BSTR*);
    HRESULT (*SetSortOption)(IKorvuTrace*, uint16_t, uint16_t, uint16_t, uint16_t, BSTR*);
    /* the remaining 14 methods follow; this host does not call them */
} IKorvuTraceVtbl;
struct IKorvuTrace { const IKorvuTraceVtbl* lpVtbl; };

static const GUID IID_NULL_ = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};
static const GUID IID_IUnknown_ = {0x00000000, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const GUID IID_IDispatch_ = {0x00020400, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const GUID IID_IClassFactory_ = {0x00000001, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
static const GUID IID_IProvideClassInfo_ = {0xB196B283, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
static const GUID IID_ISupportErrorInfo_ = {0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};
/* Used as an interface that the object must refuse. */
static const GUID IID_IClassFactory2_ = {0xB196B28F, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
static const GUID IID_IKorvuTrace_ = {0xCFA75635, 0xACB0, 0x4536, {0x80, 0x73, 0xA1, 0x46, 0x15, 0x6E, 0xEF, 0x1A}};

/* Spelled as in the registry, braces included. LIBID_TEXT serves as the AppID as well as the type
   library's id. */
#define CLSID_TEXT "{54EE6236-9759-4C1B-8112-BF3DA273763F}"
#define LIBID_TEXT "{BD65A728-1876-436F-91DC-31CFEA7F4633}"
#define IID_TEXT "{CFA75635-ACB0-4536-8073-A146156EEF1A}"

typedef HRESULT (*GetClassObjectFn)(const GUID*, const GUID*, void**);
typedef HRESULT (*PlainFn)(void);
typedef BSTR (*AllocFn)(const OLECHAR*);
typedef uint32_t (*LenFn)(BSTR);
typedef void (*FreeFn)(BSTR);

/* Failed checks only add up here and the run goes on, so one run reports them all. main turns the
   count into the exit code. */
static int failures = 0;

/* The condition is evaluated exactly once, which matters because many checks contain the very call
   being tested. do/while makes the macro one statement, usable after an if without braces. */
#define CHECK(cond)                                                       \
    do {                                                                  \
        if (!(cond)) {                                                    \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
            ++failures;                                                   \
        }                                                                 \
    } while (0)

/* The module's own string functions, filled by main after loading. Strings cross the interface in
   both directions, so they have to be allocated and freed by the same allocator. No helper that
   handles a BSTR may run before these are set. */
static struct {
    AllocFn alloc;
    LenFn len;
    FreeFn free;
} bstr;

/* The ASCII text of a BSTR, for comparisons. */
static void narrow(BSTR b, char* out, size_t size) {
    /* NULL counts as length 0 and gives an empty text. */
    size_t n = b ? bstr.len(b) : 0, i;
    /* i + 1 < size keeps one byte for the terminator, so a longer text is cut rather than written
       past the end. */
    for (i = 0; i < n && i + 1 < size; ++i) out[i] = (char)b[i];
    out[i] = 0;
}

static int bstr_is(BSTR b, const char* text) {
    char buffer[512];
    /* NULL equals no text, not even "", so a message that was not delivered cannot pass for an
       empty one. */
    if (!b) return 0;
    narrow(b, buffer, sizeof buffer);
    return strcmp(buffer, text) == 0;
}

/* The caller frees the result. NULL means the file could not be opened or there was no memory. */
static char* read_file(const char* path) {
    FILE* f = fopen(path, "rb");
    long size;
    char* text;
    if (!f) return NULL;
    fseek(f, 0, SEEK_END);
    size = ftell(f);
    fseek(f, 0, SEEK_SET);
    text = malloc((size_t)size + 1);
    /* A short read turns into an empty text, so the checks on it fail instead of seeing half a
       file. */
    if (text && fread(text, 1, (size_t)size, f) != (size_t)size) size = 0;
    if (text) text[size] = 0;
    fclose(f);
    return text;
}

/* The text of value `name` ("@" for the default) of HKEY_CLASSES_ROOT\key, or NULL. Escapes are
 * left as they stand; none of the values checked here holds any. */
static int reg_value(const char* text, const char* key, const char* name, char* out, size_t size) {
    char header[512], prefix[256];
    const char* section;
    const char* line;
    /* The newline in front ties the match to the start of a line and the bracket behind it to the
       end of the key. CLSID\{...} therefore does not match its own subkeys such as
       CLSID\{...}\ProgID. */
    snprintf(header, sizeof header, "\n[HKEY_CLASSES_ROOT\\%s]\n", key);
    section = strstr(text, header);
    if (!section) return 0;
    /* The default value is written as @="...", a named one as "name"="...". Both prefixes include
       the opening quote. */
    if (strcmp(name, "@") == 0) snprintf(prefix, sizeof prefix, "@=\"");
    else snprintf(prefix, sizeof prefix, "\"%s\"=\"", name);
    /* Walks the lines of this section only. The next '[' ends it, so a value missing here is not
       taken from the key that follows. */
    for (line = section + strlen(header); *line && *line != '['; line = strchr(line, '\n') + 1) {
        if (strncmp(line, prefix, strlen(prefix)) == 0) {
            const char* start = line + strlen(prefix);
            const char* end = strchr(start, '\n');
            /* For the line @="0" start is at the 0 and end two characters on, so n is 1. */
            size_t n = (size_t)(end - start) - 1; /* without the closing quote */
            /* A value too long for the buffer is reported as not found, not cut. */
            if (n >= size) return 0;
            memcpy(out, start, n);
            out[n] = 0;
            return 1;
        }
        if (!strchr(line, '\n')) break;
    }
    return 0;
}

/* Tells only that the key is there, for keys such as Programmable that are not checked for a
   value. */
static int reg_key(const char* text, const char* key) {
    char header[512];
    snprintf(header, sizeof header, "\n[HKEY_CLASSES_ROOT\\%s]\n", key);
    return strstr(text, header) != NULL;
}

/* A missing value and a wrong one each count as one failure, and the message tells which it was. */
static void expect_value(const char* text, const char* key, const char* name, const char* want) {
    char got[1024];
    if (!reg_value(text, key, name, got, sizeof got)) {
        fprintf(stderr, "missing registry value %s [%s]\n", key, name);
        ++failures;
    } else if (strcmp(got, want) != 0) {
        fprintf(stderr, "registry value %s [%s] is \"%s\", expected \"%s\"\n", key, name, got, want);
        ++failures;
    }
}

static int parse_guid(const char* text, GUID* g) {
    unsigned d1, d2, d3, b[8];
    int i;
    /* %x stores into an unsigned int, so the parts are read into wide variables and narrowed
       afterwards; the field widths keep them in range. The fourth group is read as two bytes:
       "8112" in CLSID_TEXT gives Data4[0] = 0x81 and Data4[1] = 0x12. */
    if (sscanf(text, "{%8x-%4x-%4x-%2x%2x-%2x%2x%2x%2x%2x%2x}", &d1, &d2, &d3, &b[0], &b[1], &b[2], &b[3], &b[4],
               &b[5], &b[6], &b[7]) != 11) {
        return 0;
    }
    g->Data1 = d1;
    g->Data2 = (uint16_t)d2;
    g->Data3 = (uint16_t)d3;
    for (i = 0; i < 8; ++i) g->Data4[i] = (uint8_t)b[i];
    return 1;
}

/* module must be the absolute path, because the registered paths are compared with it as text. */
static void check_registration(const char* text, const char* module) {
    char clsidKey[128], inproc[160], value[256];
    snprintf(clsidKey, sizeof clsidKey, "CLSID\\%s", CLSID_TEXT);
    snprintf(inproc, sizeof inproc, "%s\\InprocServer32", clsidKey);

    CHECK(reg_key(text, "AppID"));
    expect_value(text, "AppID\\" LIBID_TEXT, "@", "KorvutraceV4");
    expect_value(text, "AppID\\KorvutraceV4.DLL", "AppID", LIBID_TEXT);

    /* Two names lead to the class: one with the version and one without, whose CurVer points to
       the first. Both must give the same CLSID, and the class names both in turn. */
    expect_value(text, "KorvutraceV4.KorvuTrace.1", "@", "CKorvuTrace Object");
    expect_value(text, "KorvutraceV4.KorvuTrace.1\\CLSID", "@", CLSID_TEXT);
    expect_value(text, "KorvutraceV4.KorvuTrace", "@", "CKorvuTrace Object");
    expect_value(text, "KorvutraceV4.KorvuTrace\\CLSID", "@", CLSID_TEXT);
    expect_value(text, "KorvutraceV4.KorvuTrace\\CurVer", "@", "KorvutraceV4.KorvuTrace.1");
    expect_value(text, clsidKey, "@", "CKorvuTrace Object");
    expect_value(text, clsidKey, "AppID", LIBID_TEXT);
    snprintf(value, sizeof value, "%s\\ProgID", clsidKey);
    expect_value(text, value, "@", "KorvutraceV4.KorvuTrace.1");
    snprintf(value, sizeof value, "%s\\VersionIndependentProgID", clsidKey);
    expect_value(text, value, "@", "KorvutraceV4.KorvuTrace");
    snprintf(value, sizeof value, "%s\\Programmable", clsidKey);
    CHECK(reg_key(text, value));
    /* This is the path a host would load for the class, so it must be exactly the module under
       test. */
    expect_value(text, inproc, "@", module);
    expect_value(text, inproc, "ThreadingModel", "apartment");
    snprintf(value, sizeof value, "%s\\TypeLib", clsidKey);
    expect_value(text, value, "@", LIBID_TEXT);

    expect_value(text, "TypeLib\\" LIBID_TEXT "\\1.0", "@", "KorvutraceV4 1.0 Type Library");
    expect_value(text, "TypeLib\\" LIBID_TEXT "\\1.0\\FLAGS", "@", "0");
    expect_value(text, "TypeLib\\" LIBID_TEXT "\\1.0\\0\\linux64", "@", module);
    expect_value(text, "Interface\\" IID_TEXT, "@", "IKorvuTrace");
    expect_value(text, "Interface\\" IID_TEXT "\\TypeLib", "@", LIBID_TEXT);
    expect_value(text, "Interface\\" IID_TEXT "\\TypeLib", "Version", "1.0");
    expect_value(text, "Interface\\" IID_TEXT "\\ProxyStubClsid32", "@", "{00020424-0000-0000-C000-000000000046}");
}

/* Expects the caller to hold the only reference and leaves the count as it found it; main relies
   on that when its own Release has to return 0. */
static void check_interfaces(IKorvuTrace* obj) {
    const GUID* served[] = {&IID_IUnknown_, &IID_IDispatch_, &IID_IKorvuTrace_, &IID_IProvideClassInfo_,
                            &IID_ISupportErrorInfo_};
    size_t i;
    void* p;
    IUnknown* identity = NULL;
    /* Held until the end, both for comparing identities and as the second reference in the counts
       below. */
    CHECK(obj->lpVtbl->QueryInterface(obj, &IID_IUnknown_, (void**)&identity) == S_OK);
    for (i = 0; i < sizeof served / sizeof served[0]; ++i) {
        IUnknown* other = NULL;
        IUnknown* back = NULL;
        CHECK(obj->lpVtbl->QueryInterface(obj, served[i], &p) == S_OK);
        other = p;
        /* Every interface answers with the same identity. */
        CHECK(other->lpVtbl->QueryInterface(other, &IID_IUnknown_, (void**)&back) == S_OK);
        CHECK(back == identity);
        /* Both references taken in this round are given back, otherwise the exact counts after the
           loop would be off. */
        back->lpVtbl->Release(back);
        other->lpVtbl->Release(other);
    }
    /* Any value other than NULL will do: it proves that the refused query cleared p itself. */
    p = &p;
    CHECK(obj->lpVtbl->QueryInterface(obj, &IID_IClassFactory2_, &p) == E_NOINTERFACE);
    CHECK(p == NULL);
    /* The caller's reference, identity and this one make 3. Release then answers with what is
       left, 2. */
    CHECK(obj->lpVtbl->AddRef(obj) == 3);
    CHECK(obj->lpVtbl->Release(obj) == 2);
    identity->lpVtbl->Release(identity);
}

static void call_through_table(IKorvuTrace* obj) {
    BSTR dir = bstr.alloc(u"C:\\work\\out");
    BSTR name = bstr.alloc(u"missing_dir/ora_00042.trc");
    BSTR msg = NULL, xml = NULL;

    CHECK(obj->lpVtbl->SetWorkingDir(obj, dir, &msg) == S_OK);
    CHECK(bstr_is(msg, "OK"));
    /* Returned strings belong to the caller. Setting msg to NULL afterwards keeps the next check
       from looking at a string already freed. */
    bstr.free(msg);
    msg = NULL;

    /* Four different-looking settings in one call: the sort options answer OK through the table
       just as the directory did. */
    CHECK(obj->lpVtbl->SetSortOption(obj, 1, 0, 1, 7, &msg) == S_OK);
    CHECK(bstr_is(msg, "OK"));
    bstr.free(msg);
    msg = NULL;

    /* A trace file that is not there: the failure arrives in msg, not in the result. */
    CHECK(obj->lpVtbl->ParseFile(obj, name, 0, 0, 0, &xml, &msg) == S_FALSE);
    CHECK(msg != NULL && bstr.len(msg) > 0 && !bstr_is(msg, "OK"));
    bstr.free(msg);
    bstr.free(xml);
    bstr.free(name);
    bstr.free(dir);
}

static HRESULT invoke(IKorvuTrace* obj, int32_t dispid, VARIANT* args, uint32_t count, uint32_t* argErr) {
    /* No arguments are passed by name, so that list is NULL and its count 0. */
    DISPPARAMS params = {args, NULL, count, 0};
    /* The result and exception slots are NULL: the methods report through their msg argument and
       the returned code, and argErr names the offending argument. */
    return obj->lpVtbl->Invoke(obj, dispid, &IID_NULL_, 0, DISPATCH_METHOD, &params, NULL, NULL, argErr);
}

static void call_through_invoke(IKorvuTrace* obj) {
    /* Written in mixed case on purpose: the lookup must ignore case and still find SetWorkingDir. */
    OLECHAR* names[1] = {u"setWORKINGdir"};
    int32_t id = 0;
    BSTR msg = NULL, xml = NULL;
    VARIANT args[6];
    /* 99 is no index of any argument list used here, so a 1 found later must have been written by
       Invoke. */
    uint32_t argErr = 99;
    int i;

    CHECK(obj->lpVtbl->GetIDsOfNames(obj, &IID_NULL_, names, 1, 0, &id) == S_OK);
    CHECK(id == 12);

    /* SetWorkingDir(wDir, msg): the arguments arrive last first. */
    memset(args, 0, sizeof args);
    args[0].vt = VT_BSTR | VT_BYREF;
    args[0].pbstrVal = &msg;
    /* Kept in a variable of its own because args[1] is overwritten with a number below, and the
       string still has to be freed after that. */
    BSTR work = bstr.alloc(u"/tmp/work");
    args[1].vt = VT_BSTR;
    args[1].bstrVal = work;
    CHECK(invoke(obj, 12, args, 2, &argErr) == S_OK);
    CHECK(bstr_is(msg, "OK"));
    bstr.free(msg);
    msg = NULL;

    /* Too few arguments and a number where text belongs. */
    CHECK(invoke(obj, 12, args, 1, &argErr) == DISP_E_BADPARAMCOUNT);
    /* uiVal shares its memory with bstrVal, so this also destroys the string pointer in the
       argument. */
    args[1].vt = VT_UI2;
    args[1].uiVal = 5;
    CHECK(invoke(obj, 12, args, 2, &argErr) == DISP_E_TYPEMISMATCH);
    /* The index counts in the reversed array: 0 is msg and 1 is the directory. */
    CHECK(argErr == 1);
    /* The types are checked before the method runs, so a refused call leaves no message to free. */
    CHECK(msg == NULL);
    bstr.free(work);

    /* SetSortOption(prs, exe, fch, key, msg) */
    memset(args, 0, sizeof args);
    args[0].vt = VT_BSTR | VT_BYREF;
    args[0].pbstrVal = &msg;
    /* Reversed again: args[4] is prs with 4, args[3] exe with 3, args[2] fch with 2 and args[1]
       key with 1. */
    for (i = 1; i <= 4; ++i) {
        args[i].vt = VT_UI2;
        args[i].uiVal = (uint16_t)i;
    }
    CHECK(invoke(obj, 13, args, 5, &argErr) == S_OK);
    CHECK(bstr_is(msg, "OK"));
    bstr.free(msg);
    msg = NULL;

    /* ParseFile(fileName, parseOption, isAggregated, xmlType, outputXML, msg) */
    memset(args, 0, sizeof args);
    args[0].vt = VT_BSTR | VT_BYREF;
    args[0].pbstrVal = &msg;
    args[1].vt = VT_BSTR | VT_BYREF;
    args[1].pbstrVal = &xml;
    /* Only the type is set, since the memset already made the values 0. args[4] is parseOption,
       args[3] isAggregated and args[2] xmlType. */
    for (i = 2; i <= 4; ++i) args[i].vt = VT_UI2;
    args[5].vt = VT_BSTR;
    args[5].bstrVal = bstr.alloc(u"missing_dir/ora_00042.trc");
    /* Invoke passes on the method's own S_FALSE, the same answer as through the table, instead of
       turning it into a dispatch error. */
    CHECK(invoke(obj, 7, args, 6, &argErr) == S_FALSE);
    CHECK(msg != NULL && bstr.len(msg) > 0 && !bstr_is(msg, "OK"));
    bstr.free(msg);
    bstr.free(xml);
    bstr.free(args[5].bstrVal);
}

/* The module: the one given as the first argument (an installed one, say), else the built one. */
int main(int argc, char** argv) {
    const char* module_file = argc > 1 ? argv[1] : KORVU_MODULE_PATH;
    /* An array, not a pointer to a literal, because mkdtemp writes the final name into it. */
    char dir[] = "/tmp/korvu_host_XXXXXX";
    char registry[256], value[256];
    void* module;
    GetClassObjectFn getClassObject;
    PlainFn canUnload, reg, unreg;
    IClassFactory* factory = NULL;
    IKorvuTrace* obj = NULL;
    GUID clsid;
    char* text;
    FILE* f;

    if (!mkdtemp(dir)) return 1;
    snprintf(registry, sizeof registry, "%s/registry", dir);
    /* Set before the module is loaded, so that no step of the run can reach another registry file. */
    setenv("KORVU_REGISTRY", registry, 1);
    /* A key of someone else's that must survive both runs. */
    f = fopen(registry, "wb");
    fputs("[HKEY_CLASSES_ROOT\\CLSID]\n[HKEY_CLASSES_ROOT\\CLSID\\{11111111-2222-3333-4444-555555555555}]\n"
          "@=\"Other Object\"\n",
          f);
    fclose(f);

    /* RTLD_NOW makes an unresolved symbol fail here instead of in the middle of a check.
       RTLD_LOCAL keeps the module's symbols out of the global scope, so they are reached only
       through dlsym. */
    module = dlopen(module_file, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        fprintf(stderr, "dlopen: %s\n", dlerror());
        return 1;
    }
    getClassObject = (GetClassObjectFn)dlsym(module, "DllGetClassObject");
    canUnload = (PlainFn)dlsym(module, "DllCanUnloadNow");
    reg = (PlainFn)dlsym(module, "DllRegisterServer");
    unreg = (PlainFn)dlsym(module, "DllUnregisterServer");
    bstr.alloc = (AllocFn)dlsym(module, "SysAllocString");
    bstr.len = (LenFn)dlsym(module, "SysStringLen");
    bstr.free = (FreeFn)dlsym(module, "SysFreeString");
    /* This host does not call it, so only its presence is checked. */
    CHECK(dlsym(module, "SysAllocStringLen") != NULL);
    if (!getClassObject || !canUnload || !reg || !unreg || !bstr.alloc || !bstr.len || !bstr.free) {
        fprintf(stderr, "missing exports\n");
        return 1;
    }
    /* Nothing has been created yet, so the module may be unloaded. The same question is asked
       again with an object alive and after its release. */
    CHECK(canUnload() == S_OK);

    CHECK(reg() == S_OK);
    text = read_file(registry);
    CHECK(text != NULL);
    if (text) {
        char module_path[4096];
        /* The module may be given by a relative path, while the registry has to hold the full one. */
        CHECK(realpath(module_file, module_path) != NULL);
        check_registration(text, module_path);
        expect_value(text, "CLSID\\{11111111-2222-3333-4444-555555555555}", "@", "Other Object");
        /* The class id is taken from the registry by the class's name, as a real host would find
           it. The call to getClassObject below thus depends on what registration wrote, not on
           CLSID_TEXT. */
        CHECK(reg_value(text, "KorvutraceV4.KorvuTrace\\CLSID", "@", value, sizeof value));
        CHECK(parse_guid(value, &clsid));
        free(text);
    }

    CHECK(getClassObject(&clsid, &IID_IClassFactory_, (void**)&factory) == S_OK);
    if (factory) {
        CHECK(factory->lpVtbl->CreateInstance(factory, NULL, &IID_IKorvuTrace_, (void**)&obj) == S_OK);
        /* The factory goes before the object is used, so the object must not depend on it. */
        factory->lpVtbl->Release(factory);
    }
    if (obj) {
        /* A living object alone must keep the module loaded, since the factory is already gone. */
        CHECK(canUnload() == S_FALSE);
        check_interfaces(obj);
        call_through_table(obj);
        call_through_invoke(obj);
        /* 0 shows that the three functions above gave back each reference they took. */
        CHECK(obj->lpVtbl->Release(obj) == 0);
    }
    CHECK(canUnload() == S_OK);

    CHECK(unreg() == S_OK);
    text = read_file(registry);
    CHECK(text != NULL);
    if (text) {
        const char* line;
        /* Only the shared parents and the foreign key are left. */
        CHECK(strstr(text, "Korvutrace") == NULL);
        /* + 1 skips the opening brace, so the id is found wherever it stands, with or without a
           brace in front. */
        CHECK(strstr(text, CLSID_TEXT + 1) == NULL);
        CHECK(strstr(text, LIBID_TEXT + 1) == NULL);
        CHECK(strstr(text, IID_TEXT + 1) == NULL);
        expect_value(text, "CLSID\\{11111111-2222-3333-4444-555555555555}", "@", "Other Object");
        /* Goes from line to line and ends after the last one, whether or not it closes with a
           newline. */
        for (line = text; line && *line; line = strchr(line, '\n') ? strchr(line, '\n') + 1 : NULL) {
            if (*line != '[') continue;
            /* The lengths cover the closing bracket and the newline, 26 characters for AppID, so a
               subkey left below a shared parent does not pass. The foreign key is compared only
               through its first group, 35 characters. */
            CHECK(strncmp(line, "[HKEY_CLASSES_ROOT\\AppID]\n", 26) == 0 ||
                  strncmp(line, "[HKEY_CLASSES_ROOT\\CLSID]\n", 26) == 0 ||
                  strncmp(line, "[HKEY_CLASSES_ROOT\\CLSID\\{11111111-", 35) == 0 ||
                  strncmp(line, "[HKEY_CLASSES_ROOT\\TypeLib]\n", 28) == 0 ||
                  strncmp(line, "[HKEY_CLASSES_ROOT\\Interface]\n", 30) == 0);
        }
        free(text);
    }

    /* Comes after the last use of any function taken from the module, because those pointers are
       dead from here on. */
    dlclose(module);
    /* The directory must be empty before rmdir can remove it. */
    unlink(registry);
    rmdir(dir);
    if (failures) fprintf(stderr, "%d check(s) failed\n", failures);
    else printf("host test passed\n");
    return failures ? 1 : 0;
}
