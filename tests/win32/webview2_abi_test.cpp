// The hand-written declarations of the web-view runtime's interfaces: every
// method sits at the vtable slot the runtime has it at. A missing or extra
// declaration shifts every later slot and fails silently at run time, so the
// slots the shell calls, and the last slot of each interface, are checked.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "shell/win32/webview2_abi.hpp"

namespace {

using namespace orbel::webview2;

// Under the Itanium C++ ABI a pointer to a virtual member function holds
// 1 + the method's byte offset in the vtable.
template <typename M>
std::size_t slotOf(M method)
{
    // A pointer to member function is wider than one word under this ABI, as it also carries a
    // this-adjustment, so the first word must exist before it is copied out as the offset field.
    static_assert(sizeof(M) >= sizeof(std::uintptr_t));
    std::uintptr_t raw = 0;
    // Only the first word is read: for a virtual method it holds the vtable byte offset plus one,
    // and the adjustment word that follows is ignored.
    std::memcpy(&raw, &method, sizeof raw);
    // On a 64-bit target a method at byte offset 24 gives raw 25, so (25 - 1) / 8 = slot 3, the
    // first slot after QueryInterface, AddRef and Release.
    return (raw - 1) / sizeof(void*);
}

// Builds one Row whose name is the stringized pair, e.g. "ICoreWebView2::Navigate", so a failing
// expectation names the method whose slot moved.
#define SLOT(Interface, Method, expected) {#Interface "::" #Method, slotOf(&Interface::Method), expected}

// One checked method: the slot the declaration produces and the slot the runtime has it at.
struct Row {
    const char* name;
    std::size_t actual, expected;
};

// Slots 0 to 2 of every interface are IUnknown's, so an interface's first own method is at 3, and
// a derived interface continues after its base: Controller ends at 25 and Controller2's setter
// sits at 27.
TEST(WebView2Abi, MethodsSitAtTheRuntimesSlots)
{
    // Checking a setter near the end of each interface catches a missing or extra declaration
    // anywhere before it, since every earlier slot shifts it.
    const Row rows[] = {
        SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller, 3),
        SLOT(ICoreWebView2Environment, CreateWebResourceResponse, 4),
        SLOT(ICoreWebView2Environment, remove_NewBrowserVersionAvailable, 7),
        SLOT(ICoreWebView2EnvironmentOptions, get_AdditionalBrowserArguments, 3),
        SLOT(ICoreWebView2EnvironmentOptions, get_TargetCompatibleBrowserVersion, 7),
        SLOT(ICoreWebView2EnvironmentOptions, put_AllowSingleSignOnUsingOSPrimaryAccount, 10),
        SLOT(ICoreWebView2Controller, put_IsVisible, 4),
        SLOT(ICoreWebView2Controller, put_Bounds, 6),
        SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged, 23),
        SLOT(ICoreWebView2Controller, Close, 24),
        SLOT(ICoreWebView2Controller, get_CoreWebView2, 25),
        SLOT(ICoreWebView2Controller2, put_DefaultBackgroundColor, 27),
        SLOT(ICoreWebView2, get_Settings, 3),
        SLOT(ICoreWebView2, get_Source, 4),
        SLOT(ICoreWebView2, Navigate, 5),
        SLOT(ICoreWebView2, add_NavigationStarting, 7),
        SLOT(ICoreWebView2, add_NavigationCompleted, 15),
        SLOT(ICoreWebView2, add_ProcessFailed, 25),
        SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated, 27),
        SLOT(ICoreWebView2, ExecuteScript, 29),
        SLOT(ICoreWebView2, PostWebMessageAsJson, 32),
        SLOT(ICoreWebView2, add_WebMessageReceived, 34),
        SLOT(ICoreWebView2, add_NewWindowRequested, 44),
        SLOT(ICoreWebView2, get_ContainsFullScreenElement, 54),
        SLOT(ICoreWebView2, add_WebResourceRequested, 55),
        SLOT(ICoreWebView2, AddWebResourceRequestedFilter, 57),
        SLOT(ICoreWebView2, add_WindowCloseRequested, 59),
        SLOT(ICoreWebView2, remove_WindowCloseRequested, 60),
        SLOT(ICoreWebView2Settings, put_IsStatusBarEnabled, 10),
        SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled, 12),
        SLOT(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled, 14),
        SLOT(ICoreWebView2Settings, put_IsZoomControlEnabled, 18),
        SLOT(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled, 20),
        SLOT(ICoreWebView2Settings2, put_UserAgent, 22),
        SLOT(ICoreWebView2Settings3, put_AreBrowserAcceleratorKeysEnabled, 24),
        SLOT(ICoreWebView2Settings4, put_IsGeneralAutofillEnabled, 28),
        SLOT(ICoreWebView2Settings5, put_IsPinchZoomEnabled, 30),
        SLOT(ICoreWebView2Settings6, put_IsSwipeNavigationEnabled, 32),
        SLOT(ICoreWebView2Settings7, put_HiddenPdfToolbarItems, 34),
        SLOT(ICoreWebView2Settings8, get_IsReputationCheckingRequired, 35),
        SLOT(ICoreWebView2Settings8, put_IsReputationCheckingRequired, 36),
        SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source, 3),
        SLOT(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString, 5),
        SLOT(ICoreWebView2NavigationStartingEventArgs, put_Cancel, 8),
        SLOT(ICoreWebView2NavigationStartingEventArgs, get_NavigationId, 9),
        SLOT(ICoreWebView2NavigationCompletedEventArgs, get_WebErrorStatus, 4),
        SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind, 3),
        SLOT(ICoreWebView2WebResourceRequestedEventArgs, put_Response, 5),
        SLOT(ICoreWebView2WebResourceRequestedEventArgs, get_ResourceContext, 7),
        SLOT(ICoreWebView2WebResourceRequest, get_Uri, 3),
        SLOT(ICoreWebView2WebResourceRequest, get_Headers, 9),
        SLOT(ICoreWebView2WebResourceResponse, put_ReasonPhrase, 9),
        SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled, 6),
        SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_WindowFeatures, 10),
        SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke, 3),
        SLOT(ICoreWebView2WebMessageReceivedEventHandler, Invoke, 3),
    };
    // EXPECT_EQ rather than ASSERT_EQ, so every misplaced method is reported in one run, each
    // labelled with its name.
    for (const Row& row : rows)
        EXPECT_EQ(row.actual, row.expected) << row.name;
    // Passed by value as the runtime expects: four bytes, alpha first.
    EXPECT_EQ(sizeof(COREWEBVIEW2_COLOR), 4u);
    // The token is passed by value to each remove_ method and holds a 64-bit value, so its size
    // must be exactly eight bytes.
    EXPECT_EQ(sizeof(EventRegistrationToken), 8u);
}

} // namespace
