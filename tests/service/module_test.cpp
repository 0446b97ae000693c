// The object, class object, type information, registration and interface description of the
// module, used in process.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "exceptions/exceptions.h"
#include "platform/automation/bstr.h"
#include "service/class_factory.h"
#include "service/component_ids.h"
#include "service/idl_writer.h"
#include "service/ikorvu_trace.h"
#include "service/korvu_object.h"
#include "service/registration.h"
#include "support/test_support.h"

using automation::BstrHolder;
using automation::GuidToString;
using automation::ToNarrow;

namespace {

// An identifier that matches nothing the module serves. The tests pass it as an interface id, as a
// class id and as the reserved riid argument, and expect a different refusal in each role.
const IID kOtherIid = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

// Registry store in memory that can be told to fail its N-th save.
class MemoryStore : public automation::RegistryStore {
public:
    // Hands out a copy, so edits to the loaded tree reach the store only through a successful
    // Save.
    HRESULT Load(automation::RegistryTree& tree) override {
        tree = saved;
        return S_OK;
    }
    HRESULT Save(const automation::RegistryTree& tree) override {
        // The counter goes up before the comparison, so the first save is number 1 and the default
        // failSave of 0 never matches. A failing save is counted too, but it leaves the saved tree
        // as it was.
        if (++saves == failSave) return REGDB_E_WRITEREGDB;
        saved = tree;
        return S_OK;
    }
    automation::RegistryTree saved;
    int saves = 0;
    // One-based number of the single save that fails. With 2, the first save works, the second
    // fails and a third would work again.
    int failSave = 0;
};

// GuidToString includes the braces, so the result is the class key itself, without a trailing
// backslash. Callers append subkeys such as "\\InprocServer32".
std::string ClsidKey() { return "CLSID\\" + GuidToString(service::kClassId); }

}  // namespace

TEST(KorvuObject, ReferenceCountsAndModuleLocks) {
    service::ModuleLockCount locks{0};
    IKorvuTrace* obj = nullptr;
    ASSERT_EQ(service::CreateKorvuObject(locks, service::kInterfaceId, reinterpret_cast<void**>(&obj)), S_OK);
    // A live object holds one module lock however many references it has. The count climbs to 3
    // below while the lock count stays at 1, and the lock goes away only with the last Release.
    EXPECT_EQ(locks.load(), 1);
    EXPECT_EQ(obj->AddRef(), 2u);
    EXPECT_EQ(obj->AddRef(), 3u);
    EXPECT_EQ(obj->Release(), 2u);
    EXPECT_EQ(obj->Release(), 1u);
    EXPECT_EQ(locks.load(), 1);
    EXPECT_EQ(obj->Release(), 0u);
    EXPECT_EQ(locks.load(), 0);

    // Starts non-null so that the check below proves the failed creation cleared the output
    // pointer.
    void* none = &locks;
    EXPECT_EQ(service::CreateKorvuObject(locks, kOtherIid, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    // An object that could not serve the requested interface must not leave a lock behind, or the
    // module could never be unloaded.
    EXPECT_EQ(locks.load(), 0);
}

// COM requires that asking for IUnknown gives the same pointer whichever interface of the object
// is asked, because callers compare these pointers to tell whether two interfaces belong to one
// object.
TEST(KorvuObject, ServesItsInterfacesWithOneIdentity) {
    service::ModuleLockCount locks{0};
    IUnknown* identity = nullptr;
    ASSERT_EQ(service::CreateKorvuObject(locks, IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    for (const IID* iid : {&IID_IUnknown, &IID_IDispatch, &service::kInterfaceId, &IID_IProvideClassInfo,
                           &IID_ISupportErrorInfo}) {
        IUnknown* p = nullptr;
        ASSERT_EQ(identity->QueryInterface(*iid, reinterpret_cast<void**>(&p)), S_OK) << GuidToString(*iid);
        IUnknown* back = nullptr;
        ASSERT_EQ(p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&back)), S_OK);
        EXPECT_EQ(back, identity);
        // Each successful QueryInterface added a reference. Both are given back here, otherwise
        // the last Release of identity would not return 0.
        back->Release();
        p->Release();
    }
    // Non-null at first, so the first refusal shows that QueryInterface clears the output.
    void* p = &locks;
    // The class factory interface belongs to the class object and ITypeInfo to the type
    // information object, so the instance refuses both, just like an unknown id.
    for (const IID* iid : {&kOtherIid, &IID_IClassFactory, &IID_ITypeInfo}) {
        EXPECT_EQ(identity->QueryInterface(*iid, &p), E_NOINTERFACE);
        EXPECT_EQ(p, nullptr);
    }
    EXPECT_EQ(identity->QueryInterface(IID_IUnknown, nullptr), E_POINTER);

    ISupportErrorInfo* errors = nullptr;
    ASSERT_EQ(identity->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&errors)), S_OK);
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(service::kInterfaceId), S_OK);
    // S_FALSE is a success code, so a caller must compare with S_OK. SUCCEEDED would take this
    // answer for a yes.
    EXPECT_EQ(errors->InterfaceSupportsErrorInfo(kOtherIid), S_FALSE);
    errors->Release();
    EXPECT_EQ(identity->Release(), 0u);
    EXPECT_EQ(locks.load(), 0);
}

TEST(KorvuObject, DispatchAndTypeInformationEntries) {
    service::ModuleLockCount locks{0};
    IKorvuTrace* obj = nullptr;
    ASSERT_EQ(service::CreateKorvuObject(locks, service::kInterfaceId, reinterpret_cast<void**>(&obj)), S_OK);
    UINT count = 0;
    EXPECT_EQ(obj->GetTypeInfoCount(&count), S_OK);
    EXPECT_EQ(count, 1u);
    ITypeInfo* info = nullptr;
    // GetTypeInfoCount reports one entry, so index 0 is the only valid one.
    EXPECT_EQ(obj->GetTypeInfo(1, 0, &info), DISP_E_BADINDEX);
    std::u16string name = u"SetWorkingDir";
    // The interface takes non-const OLECHAR pointers, hence the writable local string.
    OLECHAR* names[] = {&name[0]};
    DISPID id = 0;
    // The riid argument is reserved and must be IID_NULL. It is checked before any name is looked
    // up, so even a known method name is refused.
    EXPECT_EQ(obj->GetIDsOfNames(kOtherIid, names, 1, 0, &id), DISP_E_UNKNOWNINTERFACE);
    EXPECT_EQ(obj->GetIDsOfNames(IID_NULL, names, 1, 0, &id), S_OK);
    // The dispatch id that the Invoke calls below use for SetWorkingDir.
    EXPECT_EQ(id, 12);

    // The function table and Invoke reach the same CKorvuTrace.
    BstrHolder dir("C:\\out"), msg;
    EXPECT_EQ(obj->SetWorkingDir(dir.get(), msg.out()), S_OK);
    EXPECT_EQ(msg.narrow(), "OK");
    // Automation passes arguments in reverse order: args[0] is the last parameter, the message,
    // and args[1] is the first, the directory.
    VARIANT args[2];
    automation::VariantInit(&args[0]);
    automation::VariantInit(&args[1]);
    // An [out] BSTR* travels as a by-reference VARIANT, so Invoke writes the message straight into
    // msg.
    args[0].vt = VT_BSTR | VT_BYREF;
    args[0].pbstrVal = msg.out();
    args[1].vt = VT_BSTR;
    args[1].bstrVal = dir.get();
    // Two arguments, none of them named.
    DISPPARAMS params{args, nullptr, 2, 0};
    EXPECT_EQ(obj->Invoke(12, kOtherIid, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              DISP_E_UNKNOWNINTERFACE);
    EXPECT_EQ(obj->Invoke(12, IID_NULL, 0, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(msg.narrow(), "OK");
    EXPECT_EQ(obj->Release(), 0u);
}

TEST(ClassObject, CreatesObjectsAndCountsServerLocks) {
    service::ModuleLockCount locks{0};
    void* p = &locks;
    // The class id is checked as well as the interface: a wrong class gives
    // CLASS_E_CLASSNOTAVAILABLE, the right class with an interface it lacks gives E_NOINTERFACE.
    // Neither refusal keeps a lock.
    EXPECT_EQ(service::GetClassObject(locks, kOtherIid, IID_IClassFactory, &p), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(service::GetClassObject(locks, service::kClassId, IID_IDispatch, &p), E_NOINTERFACE);
    EXPECT_EQ(locks.load(), 0);

    IClassFactory* factory = nullptr;
    ASSERT_EQ(service::GetClassObject(locks, service::kClassId, IID_IClassFactory, reinterpret_cast<void**>(&factory)),
              S_OK);
    // The class object counts as one module lock for as long as it lives.
    EXPECT_EQ(locks.load(), 1);
    // A non-null outer object means a request for aggregation, which the class refuses. The
    // factory merely serves as an IUnknown that is at hand.
    IUnknown* outer = factory;
    EXPECT_EQ(factory->CreateInstance(outer, IID_IUnknown, &p), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(factory->CreateInstance(nullptr, kOtherIid, &p), E_NOINTERFACE);
    IDispatch* obj = nullptr;
    ASSERT_EQ(factory->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&obj)), S_OK);
    // One lock for the class object and one for the new object. The two refused creations before
    // it added nothing.
    EXPECT_EQ(locks.load(), 2);
    // Raises the count to 3. Releasing the class object and then the instance takes it down to 1,
    // the explicit lock.
    EXPECT_EQ(factory->LockServer(1), S_OK);
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_EQ(obj->Release(), 0u);
    EXPECT_EQ(locks.load(), 1);  // the server lock outlives the class object
    IClassFactory* again = nullptr;
    ASSERT_EQ(service::GetClassObject(locks, service::kClassId, IID_IUnknown, reinterpret_cast<void**>(&again)), S_OK);
    // Server locks belong to the module and not to the class object that set them, so a second
    // class object can undo the first one's. The count goes from 2 to 1 here and to 0 with the
    // Release below.
    EXPECT_EQ(again->LockServer(0), S_OK);
    again->Release();
    EXPECT_EQ(locks.load(), 0);
}

TEST(TypeInformation, DescribesTheDualInterface) {
    service::ModuleLockCount locks{0};
    IKorvuTrace* obj = nullptr;
    ASSERT_EQ(service::CreateKorvuObject(locks, service::kInterfaceId, reinterpret_cast<void**>(&obj)), S_OK);
    ITypeInfo* info = nullptr;
    ASSERT_EQ(obj->GetTypeInfo(0, 0, &info), S_OK);

    TYPEATTR* attr = nullptr;
    ASSERT_EQ(info->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, service::kInterfaceId);
    EXPECT_EQ(attr->typekind, TKIND_DISPATCH);
    EXPECT_EQ(attr->cFuncs, 25);
    EXPECT_EQ(attr->wTypeFlags, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE);
    // The function table has 32 slots: 3 from IUnknown, 4 from IDispatch and the 25 methods
    // counted above. A new method changes both numbers.
    EXPECT_EQ(attr->cbSizeVft, 32 * sizeof(void*));
    // Structures handed out by a type information object go back to that same object, which frees
    // them.
    info->ReleaseTypeAttr(attr);

    FUNCDESC* desc = nullptr;
    // The argument is a position in the table and not a dispatch id: position 4 holds the method
    // with id 7. The two differ, so they must not be mixed up.
    ASSERT_EQ(info->GetFuncDesc(4, &desc), S_OK);  // ParseFile
    EXPECT_EQ(desc->memid, 7);
    EXPECT_EQ(desc->invkind, INVOKE_FUNC);
    // The byte offset into the function table: 7 inherited slots plus position 4 gives slot 11,
    // which is 88 bytes with 8-byte pointers.
    EXPECT_EQ(desc->oVft, 11 * static_cast<SHORT>(sizeof(void*)));
    ASSERT_EQ(desc->cParams, 6);
    // The four inputs come first. The two outputs are described as pointers, and the type pointed
    // to, BSTR, has to be read from lptdesc.
    const VARTYPE types[] = {VT_BSTR, VT_UI2, VT_UI2, VT_UI2, VT_PTR, VT_PTR};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(desc->lprgelemdescParam[i].tdesc.vt, types[i]);
        EXPECT_EQ(desc->lprgelemdescParam[i].paramdesc.wParamFlags, i < 4 ? PARAMFLAG_FIN : PARAMFLAG_FOUT);
    }
    EXPECT_EQ(desc->lprgelemdescParam[5].tdesc.lptdesc->vt, VT_BSTR);
    info->ReleaseFuncDesc(desc);
    // Positions run from 0 to 24, so 25 is the first one past the end.
    EXPECT_EQ(info->GetFuncDesc(25, &desc), TYPE_E_ELEMENTNOTFOUND);

    BSTR names[8] = {};
    UINT count = 0;
    // GetNames takes a dispatch id, unlike GetFuncDesc. The method name comes first and its
    // parameters follow in declaration order, up to the limit of 3 given here.
    ASSERT_EQ(info->GetNames(21 /* MirelNfsTrcStartUp */, names, 3, &count), S_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(ToNarrow(names[0]), "MirelNfsTrcStartUp");
    EXPECT_EQ(ToNarrow(names[1]), "udump");
    EXPECT_EQ(ToNarrow(names[2]), "PID");
    // The caller owns the returned strings and frees each one.
    for (UINT i = 0; i < count; ++i) SysFreeString(names[i]);

    BSTR name = nullptr, doc = nullptr;
    // The name and the help string are separate texts and differ for this method. Null stands for
    // the parts the caller does not want.
    ASSERT_EQ(info->GetDocumentation(5, &name, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(ToNarrow(name), "FtpGetTraceFile");
    EXPECT_EQ(ToNarrow(doc), "method FtpGetTraceFileContent");
    SysFreeString(name);
    SysFreeString(doc);
    // MEMBERID_NIL asks about the type itself instead of one of its methods.
    ASSERT_EQ(info->GetDocumentation(MEMBERID_NIL, nullptr, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(ToNarrow(doc), "IKorvuTrace Interface");
    SysFreeString(doc);
    // The dispatch ids have a gap at 16. The interface description test below checks the same gap.
    EXPECT_EQ(info->GetDocumentation(16, &name, nullptr, nullptr, nullptr), TYPE_E_ELEMENTNOTFOUND);

    // Invoke through the type information calls through the instance's function table.
    BstrHolder msg;
    BstrHolder dir("x");
    VARIANT args[2];
    automation::VariantInit(&args[0]);
    automation::VariantInit(&args[1]);
    args[0].vt = VT_BSTR | VT_BYREF;
    args[0].pbstrVal = msg.out();
    args[1].vt = VT_BSTR;
    args[1].bstrVal = dir.get();
    DISPPARAMS params{args, nullptr, 2, 0};
    // The instance is passed as an untyped pointer and the offsets are applied to its function
    // table, so it has to be an IKorvuTrace pointer and not some other interface of the object.
    EXPECT_EQ(info->Invoke(static_cast<IKorvuTrace*>(obj), 12, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr),
              S_OK);
    EXPECT_EQ(msg.narrow(), "OK");

    // Reaches 0 while the object is still alive, so the object keeps no reference of its own to
    // this type information.
    EXPECT_EQ(info->Release(), 0u);
    EXPECT_EQ(obj->Release(), 0u);
    EXPECT_EQ(locks.load(), 0);
}

TEST(TypeInformation, DescribesTheCreatableClass) {
    service::ModuleLockCount locks{0};
    IProvideClassInfo* provider = nullptr;
    ASSERT_EQ(service::CreateKorvuObject(locks, IID_IProvideClassInfo, reinterpret_cast<void**>(&provider)), S_OK);
    ITypeInfo* cls = nullptr;
    ASSERT_EQ(provider->GetClassInfo(&cls), S_OK);
    TYPEATTR* attr = nullptr;
    ASSERT_EQ(cls->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, service::kClassId);
    EXPECT_EQ(attr->typekind, TKIND_COCLASS);
    EXPECT_EQ(attr->cImplTypes, 1);
    EXPECT_TRUE(attr->wTypeFlags & TYPEFLAG_FCANCREATE);
    cls->ReleaseTypeAttr(attr);
    BSTR doc = nullptr;
    ASSERT_EQ(cls->GetDocumentation(MEMBERID_NIL, nullptr, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(ToNarrow(doc), "KorvuTrace Class");
    SysFreeString(doc);

    // Getting from the class to its interface takes two steps: the position gives a reference
    // handle, and the same type information object turns that handle into an ITypeInfo.
    HREFTYPE ref = 0;
    INT flags = 0;
    ASSERT_EQ(cls->GetRefTypeOfImplType(0, &ref), S_OK);
    EXPECT_EQ(cls->GetImplTypeFlags(0, &flags), S_OK);
    // Exactly the default flag: the interface is neither an event source nor restricted.
    EXPECT_EQ(flags, IMPLTYPEFLAG_FDEFAULT);
    ITypeInfo* iface = nullptr;
    ASSERT_EQ(cls->GetRefTypeInfo(ref, &iface), S_OK);
    ASSERT_EQ(iface->GetTypeAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, service::kInterfaceId);
    iface->ReleaseTypeAttr(attr);
    iface->Release();

    IDispatch* created = nullptr;
    // Creating through the class information makes an ordinary object that is counted in the same
    // module lock counter.
    ASSERT_EQ(cls->CreateInstance(nullptr, IID_IDispatch, reinterpret_cast<void**>(&created)), S_OK);
    EXPECT_EQ(locks.load(), 3);  // the provider, its class information and the new object
    created->Release();
    cls->Release();
    provider->Release();
    EXPECT_EQ(locks.load(), 0);
}

TEST(TypeInformation, TheLibraryHoldsInterfaceAndClass) {
    service::ModuleLockCount locks{0};
    IKorvuTrace* obj = nullptr;
    ASSERT_EQ(service::CreateKorvuObject(locks, service::kInterfaceId, reinterpret_cast<void**>(&obj)), S_OK);
    ITypeInfo* info = nullptr;
    ASSERT_EQ(obj->GetTypeInfo(0, 0, &info), S_OK);
    ITypeLib* lib = nullptr;
    // A value no entry has, so the 0 checked below must have been written by the call.
    UINT index = 99;
    ASSERT_EQ(info->GetContainingTypeLib(&lib, &index), S_OK);
    EXPECT_EQ(index, 0u);

    TLIBATTR* attr = nullptr;
    ASSERT_EQ(lib->GetLibAttr(&attr), S_OK);
    EXPECT_EQ(attr->guid, service::kTypeLibraryId);
    EXPECT_EQ(attr->wMajorVerNum, 1);
    EXPECT_EQ(attr->wMinorVerNum, 0);
    lib->ReleaseTLibAttr(attr);
    // Entry 0 is the interface and entry 1 the class, so 2 is already out of range.
    ASSERT_EQ(lib->GetTypeInfoCount(), 2u);
    TYPEKIND kind = TKIND_ENUM;
    EXPECT_EQ(lib->GetTypeInfoType(1, &kind), S_OK);
    EXPECT_EQ(kind, TKIND_COCLASS);
    EXPECT_EQ(lib->GetTypeInfoType(2, &kind), TYPE_E_ELEMENTNOTFOUND);

    BSTR doc = nullptr;
    // Index -1 stands for the library itself.
    ASSERT_EQ(lib->GetDocumentation(-1, nullptr, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(ToNarrow(doc), "KorvutraceV4 1.0 Type Library");
    SysFreeString(doc);

    ITypeInfo* cls = nullptr;
    ASSERT_EQ(lib->GetTypeInfoOfGuid(service::kClassId, &cls), S_OK);
    ASSERT_EQ(cls->GetDocumentation(MEMBERID_NIL, nullptr, &doc, nullptr, nullptr), S_OK);
    EXPECT_EQ(ToNarrow(doc), "KorvuTrace Class");
    SysFreeString(doc);
    cls->Release();
    EXPECT_EQ(lib->GetTypeInfoOfGuid(kOtherIid, &cls), TYPE_E_ELEMENTNOTFOUND);

    // IsName ignores case and writes the library's own spelling back into the buffer, which
    // therefore must be writable: "parsefile" comes back as "ParseFile".
    std::u16string name = u"parsefile";
    BOOL found = 0;
    EXPECT_EQ(lib->IsName(&name[0], 0, &found), S_OK);
    EXPECT_TRUE(found);
    EXPECT_EQ(name, u"ParseFile");
    // The whole name has to match. A known name with a letter added is not found.
    std::u16string missing = u"ParseFileX";
    EXPECT_EQ(lib->IsName(&missing[0], 0, &found), S_OK);
    EXPECT_FALSE(found);

    std::u16string method = u"SetWorkingDir";
    ITypeInfo* infos[2] = {};
    MEMBERID ids[2] = {};
    // Carries the capacity of the two arrays in and the number of matches out. Only that many
    // entries are filled, and each ITypeInfo among them holds a reference to release.
    USHORT count = 2;
    ASSERT_EQ(lib->FindName(&method[0], 0, infos, ids, &count), S_OK);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(ids[0], 12);
    infos[0]->Release();

    lib->Release();
    info->Release();
    obj->Release();
    EXPECT_EQ(locks.load(), 0);
}

TEST(Registration, WritesTheScriptsAndRemovesThemAgain) {
    MemoryStore store;
    // An entry of another component. It has to survive both registering and unregistering.
    store.saved.SetValue("CLSID\\{00000000-1111-2222-3333-444444444444}", "", "someone else");
    store.saved.SetValue(ClsidKey() + "\\Stale", "", "from an old build");  // ForceRemove clears it
    ASSERT_EQ(service::RegisterComponent(store, "/opt/korvu/KorvutraceV4.so"), S_OK);
    EXPECT_EQ(store.saves, 3);  // AppID, class, type library
    const automation::RegistryTree& r = store.saved;
    std::string libId = GuidToString(service::kTypeLibraryId);
    EXPECT_EQ(r.GetValue("AppID\\" + libId, ""), "KorvutraceV4");
    // The key keeps its .DLL name although the registered module path ends in .so.
    EXPECT_EQ(r.GetValue("AppID\\KorvutraceV4.DLL", "AppID"), libId);
    EXPECT_EQ(r.GetValue(ClsidKey() + "\\InprocServer32", ""), "/opt/korvu/KorvutraceV4.so");
    EXPECT_EQ(r.GetValue(ClsidKey() + "\\InprocServer32", "threadingmodel"), "apartment");
    EXPECT_EQ(r.GetValue(ClsidKey(), "AppID"), libId);
    EXPECT_EQ(r.GetValue(ClsidKey() + "\\TypeLib", ""), libId);
    EXPECT_TRUE(r.KeyExists(ClsidKey() + "\\Programmable"));
    EXPECT_FALSE(r.KeyExists(ClsidKey() + "\\Stale"));
    // The help directory is the module path without its file name.
    EXPECT_EQ(r.GetValue("TypeLib\\" + libId + "\\1.0\\HELPDIR", ""), "/opt/korvu");

    // Registering twice changes nothing.
    automation::RegistryTree first = store.saved;
    ASSERT_EQ(service::RegisterComponent(store, "/opt/korvu/KorvutraceV4.so"), S_OK);
    // Comparing the serialized trees covers every key and value, not just the ones checked above.
    EXPECT_EQ(store.saved.Serialize(), first.Serialize());

    ASSERT_EQ(service::UnregisterComponent(store, "/opt/korvu/KorvutraceV4.so"), S_OK);
    std::vector<std::string> left = store.saved.Keys();
    // The shared parent keys stay because other components may have entries under them, as the
    // foreign class does here. Everything the registration wrote beneath them is gone.
    std::vector<std::string> expected = {"AppID", "CLSID", "CLSID\\{00000000-1111-2222-3333-444444444444}",
                                         "Interface", "TypeLib"};
    EXPECT_EQ(left, expected);
    EXPECT_EQ(service::UnregisterComponent(store, "/opt/korvu/KorvutraceV4.so"), S_OK);  // nothing to remove
}

TEST(Registration, AFailingStepStopsTheRun) {
    MemoryStore store;
    store.failSave = 2;  // the class script
    EXPECT_EQ(service::RegisterComponent(store, "/m.so"), REGDB_E_WRITEREGDB);
    // The third step, the type library, is never tried after the failure.
    EXPECT_EQ(store.saves, 2);
    // Steps already saved are not rolled back, so a failed registration can leave the AppID
    // entries behind.
    EXPECT_TRUE(store.saved.KeyExists("AppID\\KorvutraceV4.DLL"));
    EXPECT_FALSE(store.saved.KeyExists("KorvutraceV4.KorvuTrace"));
    EXPECT_FALSE(store.saved.KeyExists("TypeLib"));

    MemoryStore first;
    first.failSave = 1;
    EXPECT_EQ(service::RegisterComponent(first, "/m.so"), REGDB_E_WRITEREGDB);
    EXPECT_EQ(first.saves, 1);
    EXPECT_TRUE(first.saved.Empty());

    MemoryStore registered;
    ASSERT_EQ(service::RegisterComponent(registered, "/m.so"), S_OK);
    // Registering used up saves 1 to 3. Without the reset the next save would be number 4 and
    // failSave would never match.
    registered.saves = 0;
    registered.failSave = 1;  // removing the class entries fails: nothing else is touched
    EXPECT_EQ(service::UnregisterComponent(registered, "/m.so"), REGDB_E_WRITEREGDB);
    EXPECT_EQ(registered.saves, 1);
    EXPECT_TRUE(registered.saved.KeyExists(ClsidKey()));
    EXPECT_TRUE(registered.saved.KeyExists("AppID\\KorvutraceV4.DLL"));
}

// Registering into a registry file: an existing file keeps its mode, a new one is private; a path
// that is not a regular file fails the registration with the read error, and never waits.
TEST(Registration, IntoARegistryFile) {
    testing_support::TempDir dir;
    const std::string path = dir.file("registry");
    auto modeOf = [&] {
        struct stat st {};
        EXPECT_EQ(::stat(path.c_str(), &st), 0);
        // Drops the file type bits and keeps the permission bits together with setuid, setgid and
        // sticky.
        return st.st_mode & 07777;
    };
    automation::RegistryFile file(path);
    ASSERT_EQ(service::RegisterComponent(file, "/m.so"), S_OK);
    EXPECT_EQ(modeOf(), 0600u);
    // Both registering and unregistering save the file, so the mode is checked after each of them.
    for (mode_t mode : {0644, 0640, 0600}) {
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
        ASSERT_EQ(service::RegisterComponent(file, "/m.so"), S_OK);
        EXPECT_EQ(modeOf(), mode);
        ASSERT_EQ(service::UnregisterComponent(file, "/m.so"), S_OK);
        EXPECT_EQ(modeOf(), mode);
    }

    // Opening a FIFO for reading normally blocks until a writer appears, and none ever does here.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.file("dir"));
    for (const char* name : {"fifo", "dir"}) {
        SCOPED_TRACE(name);
        // Runs in a child process so that a registration that hangs or crashes is kept out of the
        // test process.
        const testing_support::ChildEnd end = testing_support::RunInChild([&] {
            automation::RegistryFile other(dir.file(name));
            return service::RegisterComponent(other, "/m.so") == REGDB_E_READREGDB;
        });
        EXPECT_TRUE(end.exited) << "ended by signal " << end.code;
        EXPECT_EQ(end.code, 0);
    }
    // The failed registration must not have replaced the FIFO with a regular file.
    EXPECT_TRUE(std::filesystem::is_fifo(dir.file("fifo")));
}

TEST(InterfaceDescription, WrittenBesideTheModuleFromTheTable) {
    std::string idl = service::InterfaceDescription();
    // Matches the complete line with indentation and line end, so parameter order, direction and
    // spacing are all fixed.
    EXPECT_NE(idl.find("    [id(5), helpstring(\"method FtpGetTraceFileContent\")] HRESULT FtpGetTraceFile("
                       "[in] BSTR _fileName, [out] BSTR* msg);\n"),
              std::string::npos);
    EXPECT_NE(idl.find("    [id(23), helpstring(\"method MirelUtlTrcStartUp\")] HRESULT MirelUtlTrcStartUp("
                       "[in] ULONGLONG oracleHandle, [in] USHORT ver, [in] BSTR username, [in] BSTR password, "
                       "[in] BSTR dsn, [in] BSTR udump, [in] BSTR sid, [in] BSTR PID, [in] BSTR marker, "
                       "[out] BSTR* outputXML, [out] BSTR* msg);\n"),
              std::string::npos);
    // The text form of a GUID has 38 characters. Taking 36 from position 1 drops the braces, which
    // uuid() does not use.
    EXPECT_NE(idl.find("uuid(" + GuidToString(service::kClassId).substr(1, 36) + ")"), std::string::npos);
    EXPECT_NE(idl.find("helpstring(\"KorvutraceV4 1.0 Type Library\")"), std::string::npos);
    EXPECT_NE(idl.find("helpstring(\"KorvuTrace Class\")"), std::string::npos);
    // Must not be found: no method has the id 16.
    EXPECT_EQ(idl.find("id(16)"), std::string::npos);

    std::string module = KORVU_MODULE_PATH;
    // Replaces the module's file name: "/b/m.so" gives "/b/KorvutraceV4.idl".
    std::string beside = module.substr(0, module.rfind('/')) + "/KorvutraceV4.idl";
    // The file beside the module must equal the text generated here byte for byte, so it has to be
    // written again whenever the method table changes.
    EXPECT_EQ(testing_support::ReadFile(beside), idl);
}
