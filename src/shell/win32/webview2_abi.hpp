/*
 * Gives the shell typed calls into the runtime's objects: each struct mirrors one vtable, so a
 * call through it lands on the runtime's slot with the same index. Control starts at the engine
 * library's entry point, which takes a shell-made options object and an environment-completed
 * handler. The environment then builds a controller asynchronously, the controller yields the
 * view, and the view hands out its settings and accepts event handlers. Each handler interface
 * here is paired with the Handler template and the IID constant that names it, and the two must
 * agree. Newer interfaces are reached through ComRef::query and come back empty on runtimes that
 * lack them.
 */
#pragma once

// The web-view runtime's COM interfaces as the Windows shell uses them,
// declared by hand from their binary layout: interface identifiers and the
// exact order of the vtable slots. Slots the shell never calls are declared
// all the same, with untyped pointers where their types are of no interest,
// because a missing slot would shift every later one.
//
// Rules these declarations keep: each interface derives from its previous
// version, only pure virtual methods, STDMETHODCALLTYPE everywhere, no
// virtual destructor (it would add vtable entries), no overloaded names.
// Everything in runtime 94.0.992.31 may be called directly; the interfaces
// marked "newer" must be asked for with QueryInterface and may be missing.

#include <windows.h>
#include <objidl.h>
#include <eventtoken.h>

// COM objects end through Release, never through a delete of the interface,
// and a virtual destructor would add slots the runtime does not have.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace orbel::webview2 {

// Declared ahead because the handler and argument interfaces below take these as parameter types
// before their full definitions; a pointer parameter needs only the incomplete type.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebResourceResponse;

// All of the runtime's enums are 32 bits wide.
enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT : int { COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0 };
// The numbers must equal the runtime's own. Because the underlying type is int,
// get_ProcessFailedKind can store a value not named here, so a switch over the kind needs a
// default branch.
enum COREWEBVIEW2_PROCESS_FAILED_KIND : int {
    COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
    COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
    COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
};
// Only the unknown status is named. Any other status from get_WebErrorStatus arrives as its plain
// number in this int-based enum, so code that tells statuses apart compares raw numbers.
enum COREWEBVIEW2_WEB_ERROR_STATUS : int { COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN = 0 };

// Alpha first; only 0 (transparent) and 255 (opaque) are accepted.
struct COREWEBVIEW2_COLOR {
    // Four one-byte fields in exactly this order, passed by value to put_DefaultBackgroundColor;
    // reordering them changes which channel the runtime reads. For example, {0, 255, 255, 255} is
    // transparent and {255, 0, 0, 0} is opaque black.
    BYTE A, R, G, B;
};

// ---- Interface identifiers ----

// {B96D755E-0319-4E92-A296-23436F46A1FC}
inline constexpr GUID IID_ICoreWebView2Environment{0xB96D755E, 0x0319, 0x4E92, {0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC}};
// {2FDE08A8-1E9A-4766-8C05-95A9CEB9D1C5}
inline constexpr GUID IID_ICoreWebView2EnvironmentOptions{0x2FDE08A8, 0x1E9A, 0x4766, {0x8C, 0x05, 0x95, 0xA9, 0xCE, 0xB9, 0xD1, 0xC5}};
// {4D00C0D1-9434-4EB6-8078-8697A560334F}
inline constexpr GUID IID_ICoreWebView2Controller{0x4D00C0D1, 0x9434, 0x4EB6, {0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F}};
// {C979903E-D4CA-4228-92EB-47EE3FA96EAB}
inline constexpr GUID IID_ICoreWebView2Controller2{0xC979903E, 0xD4CA, 0x4228, {0x92, 0xEB, 0x47, 0xEE, 0x3F, 0xA9, 0x6E, 0xAB}};
// {76ECEACB-0462-4D94-AC83-423A6793775E}
inline constexpr GUID IID_ICoreWebView2{0x76ECEACB, 0x0462, 0x4D94, {0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E}};
// {E562E4F0-D7FA-43AC-8D71-C05150499F00}
inline constexpr GUID IID_ICoreWebView2Settings{0xE562E4F0, 0xD7FA, 0x43AC, {0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00}};
// {EE9A0F68-F46C-4E32-AC23-EF8CAC224D2A}
inline constexpr GUID IID_ICoreWebView2Settings2{0xEE9A0F68, 0xF46C, 0x4E32, {0xAC, 0x23, 0xEF, 0x8C, 0xAC, 0x22, 0x4D, 0x2A}};
// {FDB5AB74-AF33-4854-84F0-0A631DEB5EBA}
inline constexpr GUID IID_ICoreWebView2Settings3{0xFDB5AB74, 0xAF33, 0x4854, {0x84, 0xF0, 0x0A, 0x63, 0x1D, 0xEB, 0x5E, 0xBA}};
// {CB56846C-4168-4D53-B04F-03B6D6796FF2}
inline constexpr GUID IID_ICoreWebView2Settings4{0xCB56846C, 0x4168, 0x4D53, {0xB0, 0x4F, 0x03, 0xB6, 0xD6, 0x79, 0x6F, 0xF2}};
// {183E7052-1D03-43A0-AB99-98E043B66B39}
inline constexpr GUID IID_ICoreWebView2Settings5{0x183E7052, 0x1D03, 0x43A0, {0xAB, 0x99, 0x98, 0xE0, 0x43, 0xB6, 0x6B, 0x39}};
// {11CB3ACD-9BC8-43B8-83BF-F40753714F87}
inline constexpr GUID IID_ICoreWebView2Settings6{0x11CB3ACD, 0x9BC8, 0x43B8, {0x83, 0xBF, 0xF4, 0x07, 0x53, 0x71, 0x4F, 0x87}};
// {488DC902-35EF-42D2-BC7D-94B65C4BC49C} (newer)
inline constexpr GUID IID_ICoreWebView2Settings7{0x488DC902, 0x35EF, 0x42D2, {0xBC, 0x7D, 0x94, 0xB6, 0x5C, 0x4B, 0xC4, 0x9C}};
// {9E6B0E8F-86AD-4E81-8147-A9B5EDB68650} (newer)
inline constexpr GUID IID_ICoreWebView2Settings8{0x9E6B0E8F, 0x86AD, 0x4E81, {0x81, 0x47, 0xA9, 0xB5, 0xED, 0xB6, 0x86, 0x50}};
// {0F99A40C-E962-4207-9E92-E3D542EFF849}
inline constexpr GUID IID_ICoreWebView2WebMessageReceivedEventArgs{0x0F99A40C, 0xE962, 0x4207, {0x9E, 0x92, 0xE3, 0xD5, 0x42, 0xEF, 0xF8, 0x49}};
// {5B495469-E119-438A-9B18-7604F25F2E49}
inline constexpr GUID IID_ICoreWebView2NavigationStartingEventArgs{0x5B495469, 0xE119, 0x438A, {0x9B, 0x18, 0x76, 0x04, 0xF2, 0x5F, 0x2E, 0x49}};
// {30D68B7D-20D9-4752-A9CA-EC8448FBB5C1}
inline constexpr GUID IID_ICoreWebView2NavigationCompletedEventArgs{0x30D68B7D, 0x20D9, 0x4752, {0xA9, 0xCA, 0xEC, 0x84, 0x48, 0xFB, 0xB5, 0xC1}};
// {8155A9A4-1474-4A86-8CAE-151B0FA6B8CA}
inline constexpr GUID IID_ICoreWebView2ProcessFailedEventArgs{0x8155A9A4, 0x1474, 0x4A86, {0x8C, 0xAE, 0x15, 0x1B, 0x0F, 0xA6, 0xB8, 0xCA}};
// {453E667F-12C7-49D4-BE6D-DDBE7956F57A}
inline constexpr GUID IID_ICoreWebView2WebResourceRequestedEventArgs{0x453E667F, 0x12C7, 0x49D4, {0xBE, 0x6D, 0xDD, 0xBE, 0x79, 0x56, 0xF5, 0x7A}};
// {97055CD4-512C-4264-8B5F-E3F446CEA6A5}
inline constexpr GUID IID_ICoreWebView2WebResourceRequest{0x97055CD4, 0x512C, 0x4264, {0x8B, 0x5F, 0xE3, 0xF4, 0x46, 0xCE, 0xA6, 0xA5}};
// {AAFCC94F-FA27-48FD-97DF-830EF75AAEC9}
inline constexpr GUID IID_ICoreWebView2WebResourceResponse{0xAAFCC94F, 0xFA27, 0x48FD, {0x97, 0xDF, 0x83, 0x0E, 0xF7, 0x5A, 0xAE, 0xC9}};
// {34ACB11C-FC37-4418-9132-F9C21D1EAFB9}
inline constexpr GUID IID_ICoreWebView2NewWindowRequestedEventArgs{0x34ACB11C, 0xFC37, 0x4418, {0x91, 0x32, 0xF9, 0xC2, 0x1D, 0x1E, 0xAF, 0xB9}};

// Handlers, implemented by the shell.
// {4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}
inline constexpr GUID IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler{0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
// {6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}
inline constexpr GUID IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler{0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};
// {9ADBE429-F36D-432B-9DDC-F8881FBD76E3}
inline constexpr GUID IID_ICoreWebView2NavigationStartingEventHandler{0x9ADBE429, 0xF36D, 0x432B, {0x9D, 0xDC, 0xF8, 0x88, 0x1F, 0xBD, 0x76, 0xE3}};
// {D33A35BF-1C49-4F98-93AB-006E0533FE1C}
inline constexpr GUID IID_ICoreWebView2NavigationCompletedEventHandler{0xD33A35BF, 0x1C49, 0x4F98, {0x93, 0xAB, 0x00, 0x6E, 0x05, 0x33, 0xFE, 0x1C}};
// {57213F19-00E6-49FA-8E07-898EA01ECBD2}
inline constexpr GUID IID_ICoreWebView2WebMessageReceivedEventHandler{0x57213F19, 0x00E6, 0x49FA, {0x8E, 0x07, 0x89, 0x8E, 0xA0, 0x1E, 0xCB, 0xD2}};
// {AB00B74C-15F1-4646-80E8-E76341D25D71}
inline constexpr GUID IID_ICoreWebView2WebResourceRequestedEventHandler{0xAB00B74C, 0x15F1, 0x4646, {0x80, 0xE8, 0xE7, 0x63, 0x41, 0xD2, 0x5D, 0x71}};
// {79E0AEA4-990B-42D9-AA1D-0FCC2E5BC7F1}
inline constexpr GUID IID_ICoreWebView2ProcessFailedEventHandler{0x79E0AEA4, 0x990B, 0x42D9, {0xAA, 0x1D, 0x0F, 0xCC, 0x2E, 0x5B, 0xC7, 0xF1}};
// {D4C185FE-C81C-4989-97AF-2D3FA7AB5651}
inline constexpr GUID IID_ICoreWebView2NewWindowRequestedEventHandler{0xD4C185FE, 0xC81C, 0x4989, {0x97, 0xAF, 0x2D, 0x3F, 0xA7, 0xAB, 0x56, 0x51}};
// {B99369F3-9B11-47B5-BC6F-8E7895FCEA17}
inline constexpr GUID IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler{0xB99369F3, 0x9B11, 0x47B5, {0xBC, 0x6F, 0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17}};
// {49511172-CC67-4BCA-9923-137112F4C4CC}
inline constexpr GUID IID_ICoreWebView2ExecuteScriptCompletedHandler{0x49511172, 0xCC67, 0x4BCA, {0x99, 0x23, 0x13, 0x71, 0x12, 0xF4, 0xC4, 0xCC}};
// {3C067F9F-5388-4772-8B48-79F7EF1AB37C}
inline constexpr GUID IID_ICoreWebView2SourceChangedEventHandler{0x3C067F9F, 0x5388, 0x4772, {0x8B, 0x48, 0x79, 0xF7, 0xEF, 0x1A, 0xB3, 0x7C}};
// {5C19E9E0-092F-486B-AFFA-CA8231913039}
inline constexpr GUID IID_ICoreWebView2WindowCloseRequestedEventHandler{0x5C19E9E0, 0x092F, 0x486B, {0xAF, 0xFA, 0xCA, 0x82, 0x31, 0x91, 0x30, 0x39}};

// ---- Event arguments and resources ----

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
    // Slots count from 0, with IUnknown's QueryInterface, AddRef and Release in 0 to 2, so each
    // interface's own methods start at 3. A string from an LPWSTR* getter belongs to the caller
    // and goes through takeString, which also accepts a null result.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;                 // 3: the sender's document
    // Works for any message and gives its JSON form, so it is the getter to read when slot 5
    // fails.
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) = 0;      // 4
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) = 0;  // 5: fails for non-text
};

// The args pointer is borrowed for the duration of Invoke; keeping the object past the call needs
// ComRef::share.
struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
    // The target address, which is read before deciding whether to call put_Cancel.
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;                // 3
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) = 0;    // 4
    virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* value) = 0;       // 5
    // Typed as IUnknown because the header collection is never read; the slot must still exist so
    // that get_Cancel stays at 7.
    virtual HRESULT STDMETHODCALLTYPE get_RequestHeaders(IUnknown** headers) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;            // 7
    // Setting TRUE from within Invoke stops this navigation.
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;             // 8
    // The same number reappears in the completed event's get_NavigationId, which ties a completion
    // back to its start.
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;        // 9
};

struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
    // When this yields FALSE, get_WebErrorStatus says why. BOOL is a 32-bit int, not a C++ bool,
    // so a BOOL variable must receive it.
    virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) = 0;                          // 3
    virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) = 0;  // 4
    // Matches the id seen in NavigationStarting for the same navigation.
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) = 0;                          // 5
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
    // With the values declared above, 0 means the browser process ended, while 1 to 3 concern
    // render processes.
    virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) = 0;  // 3
};

struct ICoreWebView2WebResourceRequest : IUnknown {
    // The full address of the intercepted request; the globs given to
    // AddWebResourceRequestedFilter are matched against this same string.
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;           // 3
    virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) = 0;           // 4
    virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;     // 5
    virtual HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) = 0;     // 6
    // Interface out-parameters such as this one come with a reference the caller owns, so they are
    // received through ComRef::put() and released along with it.
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0; // 7
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;  // 8
    // Untyped because headers are never used through this declaration, but the slot keeps the
    // table's length.
    virtual HRESULT STDMETHODCALLTYPE get_Headers(IUnknown** headers) = 0;  // 9
};

// A reply built by the environment's CreateWebResourceResponse and attached through put_Response
// on the event arguments.
struct ICoreWebView2WebResourceResponse : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;    // 3
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;     // 4
    virtual HRESULT STDMETHODCALLTYPE get_Headers(IUnknown** headers) = 0;   // 5
    virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) = 0;       // 6
    // The HTTP status as a plain int, for example 200 or 404.
    virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int status) = 0;        // 7
    virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* phrase) = 0;  // 8
    virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR phrase) = 0;  // 9
};

// Arguments of an intercepted request. The event is raised only for addresses that match a filter
// registered on the view.
struct ICoreWebView2WebResourceRequestedEventArgs : IUnknown {
    // The request arrives with its own reference, so it is received through ComRef::put() and not
    // shared.
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;     // 3
    virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;  // 4
    // Hands the response to the runtime; by COM convention the callee takes its own reference, so
    // the shell's ComRef can drop its reference afterwards.
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;   // 5
    // The deferral is untyped and is declared only for its slot, so that get_ResourceContext stays
    // at 7.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown** deferral) = 0;                           // 6
    virtual HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) = 0;  // 7
};

// Raised when page content asks for a new window, for example through window.open.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;                    // 3
    virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* window) = 0;    // 4
    virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** window) = 0;   // 5
    // TRUE tells the runtime the request was dealt with, so the runtime opens no window of its
    // own.
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;               // 6
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;              // 7
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* value) = 0;        // 8
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown** deferral) = 0;        // 9
    // Untyped because the features object is never read.
    virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(IUnknown** features) = 0; // 10
};

// ---- Handlers (implemented by the shell): IUnknown and Invoke at slot 3 ----

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
    // Invoke's parameter list must match the Handler template's Args exactly, here HRESULT and
    // ICoreWebView2Environment*. Check result with SUCCEEDED before touching the pointer, which is
    // borrowed and needs ComRef::share to be kept.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Environment* environment) = 0;
};
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
    // Same shape as the environment handler. The controller arrives here and leads to the view
    // through get_CoreWebView2.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, ICoreWebView2Controller* controller) = 0;
};
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
    // Event handlers take the sender view and their own argument interface, and both pointers are
    // borrowed for the call.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationStartingEventArgs* args) = 0;
};
struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
    // Paired with NavigationStarting through the navigation id.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
    // Receives what page script posts to the host; the arguments give the message as JSON or as
    // text.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};
struct ICoreWebView2WebResourceRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
    // Registered on the view's slot 25; the kind in the arguments says which process failed.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
    // LPCWSTR here, not LPWSTR*: the id stays the runtime's, must not go to takeString, and is
    // copied into a std::wstring if it is kept for RemoveScriptToExecuteOnDocumentCreated.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR id) = 0;
};
struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
    // resultJson is read only when result succeeded. Like the id above, it is borrowed and not
    // freed.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT result, LPCWSTR resultJson) = 0;
};
// The arguments (whether it was a new document) are not read.
struct ICoreWebView2SourceChangedEventHandler : IUnknown {
    // The arguments are typed as IUnknown, which makes the Handler's Args ICoreWebView2* and
    // IUnknown*.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};
struct ICoreWebView2WindowCloseRequestedEventHandler : IUnknown {
    // Raised when page script asks to close the window. Its arguments are untyped because nothing
    // in them is used.
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};

// ---- The environment and its options ----

// Implemented by the shell and handed to the engine's entry point. Its
// QueryInterface must refuse every later options interface.
struct ICoreWebView2EnvironmentOptions : IUnknown {
    // The shell's getters must return task-allocated copies, as taskString makes, because the
    // runtime frees them with CoTaskMemFree; taskString yields null when the allocation fails.
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;      // 3
    // Setters receive strings borrowed for the call, so an implementation that keeps one stores
    // its own copy.
    virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;      // 4
    virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;                        // 5
    virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;                        // 6
    virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;  // 8
    virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;  // 9
    virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;   // 10
};

// Reached only through the environment-completed handler. Its creation methods either complete
// later through a handler or return a new reference.
struct ICoreWebView2Environment : IUnknown {
    // Returns at once. The controller comes later through the handler's Invoke, and the given
    // parent is the window the view is drawn into.
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;  // 3
    // Headers: the raw block, one "Name: value" per line.
    virtual HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                                LPCWSTR headers,
                                                                ICoreWebView2WebResourceResponse** response) = 0;  // 4
    // The runtime's version as a caller-owned string, released through takeString.
    virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) = 0;  // 5
    // The handler is untyped because this event is never subscribed, but the slot must stay so
    // that the remove method lands on 7.
    virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(IUnknown* handler, EventRegistrationToken* token) = 0;  // 6
    virtual HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;  // 7
};

// ---- The controller: the view's place in the window ----

struct ICoreWebView2Controller : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* visible) = 0;                       // 3
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) = 0;                        // 4
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;                           // 5
    // For example, {0, 0, 800, 600} covers an 800 by 600 client area of the parent.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;                            // 6: parent's client coordinates
    virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* factor) = 0;                     // 7
    virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double factor) = 0;                      // 8
    virtual HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(IUnknown* handler, EventRegistrationToken* token) = 0;  // 9
    virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;                   // 10
    virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double factor) = 0;  // 11
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(int reason) = 0;                               // 12
    virtual HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(IUnknown* handler, EventRegistrationToken* token) = 0;  // 13
    virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;                  // 14
    virtual HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown* handler, EventRegistrationToken* token) = 0;           // 15
    virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;                            // 16
    virtual HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown* handler, EventRegistrationToken* token) = 0;          // 17
    virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;                           // 18
    virtual HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(IUnknown* handler, EventRegistrationToken* token) = 0;  // 19
    virtual HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;                   // 20
    virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parent) = 0;       // 21
    virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parent) = 0;        // 22
    // Called when the parent window moves while the view's bounds inside it stay the same.
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;  // 23
    // Ending the view is separate from releasing its COM references; both are still needed.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;                              // 24
    // The view itself, returned with a new reference the caller owns, while position and
    // visibility stay with the controller.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) = 0;  // 25
};

// Reached with query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2) on the controller.
// Its slots continue from 26 because it inherits every slot of ICoreWebView2Controller.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
    virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* color) = 0;  // 26
    // Takes the four-byte color by value, and its alpha must be 0 or 255 as noted at the struct.
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) = 0;   // 27
};

// ---- The view ----

struct ICoreWebView2 : IUnknown {
    // Returns a new reference to the settings, and the numbered settings interfaces are then
    // queried from this object.
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;  // 3
    // A caller-owned string holding the current top-level address, which can be read when
    // SourceChanged fires without reading that event's arguments.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;                          // 4: the top-level document
    // Returns before the page loads; NavigationStarting and later NavigationCompleted follow.
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;                            // 5
    virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR html) = 0;                   // 6
    // Each add_ writes a token, and passing that token to the remove_ in the next slot is the only
    // way to unregister that handler.
    virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;  // 7
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;  // 8
    // Untyped handler slots such as this one only hold the place of events the shell never
    // subscribes to.
    virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(IUnknown* handler, EventRegistrationToken* token) = 0;  // 9
    virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;                   // 10
    virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* handler,
                                                        EventRegistrationToken* token) = 0;  // 11
    virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;                    // 12
    virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(IUnknown* handler, EventRegistrationToken* token) = 0;  // 13
    virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;                   // 14
    virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* handler,
                                                              EventRegistrationToken* token) = 0;  // 15
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;  // 16
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(IUnknown* handler, EventRegistrationToken* token) = 0;  // 17
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken token) = 0;                   // 18
    virtual HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(IUnknown* handler, EventRegistrationToken* token) = 0; // 19
    virtual HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;                  // 20
    virtual HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(IUnknown* handler, EventRegistrationToken* token) = 0;      // 21
    virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;                       // 22
    virtual HRESULT STDMETHODCALLTYPE add_PermissionRequested(IUnknown* handler, EventRegistrationToken* token) = 0;      // 23
    virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;                       // 24
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                        EventRegistrationToken* token) = 0;  // 25
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;  // 26
    // Runs in every new document, the top one and child frames alike.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;  // 27
    // Takes the id that was reported to the AddScript completed handler.
    virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;  // 28
    // Runs in the top-level document.
    virtual HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;  // 29
    // Declared only for its position, with the format and handler left untyped.
    virtual HRESULT STDMETHODCALLTYPE CapturePreview(int format, IStream* stream, IUnknown* handler) = 0;  // 30
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;                                 // 31
    // Sends JSON text to the page as a message; the next slot sends a plain string instead.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) = 0;       // 32
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) = 0;     // 33
    // Raised only while IsWebMessageEnabled in the settings is TRUE.
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;  // 34
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;  // 35
    virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR method, LPCWSTR params, IUnknown* handler) = 0;  // 36
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* pid) = 0;  // 37
    virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* value) = 0;         // 38
    virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* value) = 0;      // 39
    virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;                           // 40
    virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;                        // 41
    virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR event, IUnknown** receiver) = 0;  // 42
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;                             // 43
    virtual HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* handler,
                                                             EventRegistrationToken* token) = 0;  // 44
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;  // 45
    virtual HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(IUnknown* handler, EventRegistrationToken* token) = 0;  // 46
    virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;                   // 47
    virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;                                            // 48
    virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;                        // 49
    virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;                                    // 50
    virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;                                                        // 51
    virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(IUnknown* handler, EventRegistrationToken* token) = 0;  // 52
    virtual HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;                   // 53
    virtual HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* value) = 0;                                              // 54
    // The handler runs only for addresses matching a filter added through slot 57, so a
    // registration with no filter receives nothing.
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* handler,
                                                               EventRegistrationToken* token) = 0;  // 55
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;  // 56
    // A glob over the whole address ("*" any run, "?" one character).
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) = 0;  // 57
    // Removes a filter only when given the same pattern and context that were used to add it.
    virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) = 0;  // 58
    // Raised when page script calls window.close(); what to do with the shell's window is left to
    // the handler.
    virtual HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* handler,
                                                               EventRegistrationToken* token) = 0;  // 59
    virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;  // 60
};

// ---- Settings: each version extends the one before ----

struct ICoreWebView2Settings : IUnknown {
    // Every setting is a get_/put_ pair with the getter first, so each one adds two slots, and a
    // version's first slot follows the previous version's last; for example, Settings2 starts at
    // 21 after 20.
    virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* value) = 0;                // 3
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL value) = 0;                 // 4
    // FALSE turns off messaging between the page and the host, so WebMessageReceived no longer
    // fires.
    virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* value) = 0;            // 5
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL value) = 0;             // 6
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) = 0; // 7
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) = 0;  // 8
    virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* value) = 0;             // 9
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) = 0;              // 10
    virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* value) = 0;             // 11
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) = 0;              // 12
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* value) = 0;  // 13
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) = 0;   // 14
    virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* value) = 0;          // 15
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL value) = 0;           // 16
    virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* value) = 0;           // 17
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) = 0;            // 18
    virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* value) = 0;      // 19
    virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL value) = 0;       // 20
};
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
    // Queried from the settings object; the IID carries no newer mark, so runtimes the shell
    // accepts answer it.
    virtual HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* value) = 0;   // 21
    virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) = 0;   // 22
};
struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
    // FALSE keeps browser shortcuts, such as reload or find, from acting in the view.
    virtual HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* value) = 0;  // 23
    virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) = 0;   // 24
};
struct ICoreWebView2Settings4 : ICoreWebView2Settings3 {
    // Password saving and form autofill are separate switches, each with its own pair of slots.
    virtual HRESULT STDMETHODCALLTYPE get_IsPasswordAutosaveEnabled(BOOL* value) = 0;  // 25
    virtual HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL value) = 0;   // 26
    virtual HRESULT STDMETHODCALLTYPE get_IsGeneralAutofillEnabled(BOOL* value) = 0;   // 27
    virtual HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL value) = 0;    // 28
};
struct ICoreWebView2Settings5 : ICoreWebView2Settings4 {
    virtual HRESULT STDMETHODCALLTYPE get_IsPinchZoomEnabled(BOOL* value) = 0;  // 29
    virtual HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL value) = 0;   // 30
};
struct ICoreWebView2Settings6 : ICoreWebView2Settings5 {
    // Back and forward navigation by swipe gestures.
    virtual HRESULT STDMETHODCALLTYPE get_IsSwipeNavigationEnabled(BOOL* value) = 0;  // 31
    virtual HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL value) = 0;   // 32
};
// Newer: declared so that the next version's slots land where they belong.
struct ICoreWebView2Settings7 : ICoreWebView2Settings6 {
    // Declared only so that Settings8's slots are 35 and 36; the int value is never interpreted.
    virtual HRESULT STDMETHODCALLTYPE get_HiddenPdfToolbarItems(int* value) = 0;  // 33
    virtual HRESULT STDMETHODCALLTYPE put_HiddenPdfToolbarItems(int value) = 0;   // 34
};
// Newer: the fraud checks (SmartScreen).
struct ICoreWebView2Settings8 : ICoreWebView2Settings7 {
    // Available only when the runtime answers QueryInterface for IID_ICoreWebView2Settings8.
    // Otherwise query returns empty and the runtime keeps its default.
    virtual HRESULT STDMETHODCALLTYPE get_IsReputationCheckingRequired(BOOL* value) = 0;  // 35
    virtual HRESULT STDMETHODCALLTYPE put_IsReputationCheckingRequired(BOOL value) = 0;   // 36
};

// The engine library's entry point, looked up by name. The flag is 1 and the
// runtime kind 0 (the installed, self-updating runtime) as working hosts pass them.
inline constexpr char EngineEntryPoint[] = "CreateWebViewEnvironmentWithOptionsInternal";
using CreateEnvironmentFn = HRESULT(STDMETHODCALLTYPE*)(BOOL flag, int runtimeKind, LPCWSTR userDataFolder,
                                                         IUnknown* options,
                                                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

} // namespace orbel::webview2

#pragma GCC diagnostic pop
