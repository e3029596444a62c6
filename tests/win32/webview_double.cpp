// A stand-in for the installed web-view runtime's engine library, for tests
// under wine: EmbeddedBrowserWebView.dll with the engine's entry point and the
// few objects the Windows shell uses. It renders nothing. It loads the shell's
// page through the shell's own resource handler and then plays a scripted
// page: messages from the page's documents, changes of the top-level document
// and process failures. Everything the shell does to it goes to a transcript.
//
// Registered the way an installed runtime registers (see install_double in
// shell_test.cpp): HKCU\Software\Microsoft\EdgeUpdate\Clients\{F3017226-...}
// "pv" = the version, ...\ClientState\{F3017226-...} "EBWebView" = the version
// folder, and this library at <folder>\EBWebView\x64\EmbeddedBrowserWebView.dll.
//
// Knobs, read from the environment of the process that loads it:
//   ORBEL_WEBVIEW_DOUBLE_LOG     transcript file (appended, one line per event)
//   ORBEL_WEBVIEW_DOUBLE_SCRIPT  scenario file, one step per line, "#" comments:
//     entry-result <hresult>        the entry point fails at once with it
//     environment-result <hresult>  the environment arrives as this failure
//     controller-result <hresult>   the view arrives as this failure
//     silent                        the environment never arrives
//     navigation-delay <ms>         the first navigation completes this late
//   and, played in order once the first navigation has completed:
//     wait <ms>
//     post <sender-url> <text>      a text message from a document at the
//                                   address; "$TOKEN" is replaced by the
//                                   token found in the shell's document script
//     post-json <sender-url> <json> a message that is not text
//     top <url>                     the top-level document is now at the address
//                                   (committed without a navigation event)
//     navigate <url>                the page starts a top-level navigation
//     new-window <url> <0|1>        the page asks for a window (user gesture or not)
//     process-failed <kind>         0 browser process, 1 renderer, 2 unresponsive
//     mark <text>                   writes "mark <text>" to the transcript
//
// Transcript lines (the ones tests read):
//   entry flag=<n> kind=<n> user-data=<folder>
//   options arguments=<text> target=<text> newer-options=<refused|accepted>
//   settings dev-tools=<0|1> context-menus=.. status-bar=.. zoom-control=..
//            accelerator-keys=.. swipe=.. pinch-zoom=.. host-objects=..
//   user-agent <text>
//   background <a> <r> <g> <b>
//   document-script token=<found|missing> top-only=<yes|no>
//   filter <glob>
//   navigate <url>
//   served <url> <status> <bytes> <content-type>   (or: not-served <url>)
//   completed <url> success=<0|1> window-visible=<0|1>
//   cancelled <url>                the shell stopped a navigation
//   new-window <url> handled=<0|1>
//   script <text>                  each script the shell runs in the page
//   mark <text>
#include <windows.h>
#include <objbase.h>

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "shell/win32/webview2_abi.hpp"

// Implementations of the runtime's interfaces have no virtual destructor.
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

using namespace orbel::webview2;

namespace {

// ---- Text helpers ----

std::string narrow(const wchar_t* text)
{
    // A null string converts to an empty one rather than failing.
    if (!text)
        return {};
    // With a length of -1 the first call returns the size the converted text needs, counting its
    // terminating null.
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // The string gets n - 1 characters so the null is not part of its size: "abc" gives n = 4 and
    // a string of 3; a failed call gives n = 0 and an empty string.
    std::string out(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
    // The terminator the conversion writes lands in the slot std::string keeps just past its last
    // character.
    if (n > 1)
        WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring widen(const std::string& text)
{
    // Same sizing as narrow: the count includes the terminating null and the string is one
    // shorter.
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n - 1 : 0), L'\0');
    if (n > 1)
        MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), n);
    return out;
}

// Copies text into memory from CoTaskMemAlloc, the allocator COM uses for returned strings, so the
// receiver frees it with CoTaskMemFree as the entry point below does with the options' strings.
LPWSTR taskString(const std::string& text)
{
    const std::wstring w = widen(text);
    auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((w.size() + 1) * sizeof(wchar_t)));
    // The copy runs to size() + 1 so the terminating null is copied too.
    std::copy(w.c_str(), w.c_str() + w.size() + 1, out);
    return out;
}

// An unset variable reads as an empty string.
std::string envText(const char* name)
{
    const char* v = std::getenv(name);
    return v ? v : "";
}

void record(const std::string& line)
{
    // Read once, on the first call, so a change to the variable after the first line has been
    // recorded has no effect.
    static const std::string path = envText("ORBEL_WEBVIEW_DOUBLE_LOG");
    // Without a transcript path every line is dropped.
    if (path.empty())
        return;
    // The file is reopened in append mode for each line, so each line is on disk before the next
    // event; binary mode keeps line ends as a bare "\n".
    std::ofstream out(path, std::ios::app | std::ios::binary);
    out << line << "\n";
}

// ---- The scenario ----

struct Step {
    // First word of the line, e.g. "post".
    std::string verb;
    // Second word, e.g. the sender address of a post step.
    std::string arg1;
    std::string rest;
};

// Results default to S_OK, so an empty or absent scenario lets every step succeed; the timeline
// keeps only the lines that are not settings.
struct Scenario {
    HRESULT entryResult = S_OK;
    HRESULT environmentResult = S_OK;
    HRESULT controllerResult = S_OK;
    bool silent = false;
    UINT navigationDelay = 0;
    std::deque<Step> timeline;
};

Scenario loadScenario()
{
    Scenario s;
    // With no scenario variable the path is empty, the open fails and the loop below reads
    // nothing, leaving the defaults.
    std::ifstream in(envText("ORBEL_WEBVIEW_DOUBLE_SCRIPT"));
    std::string line;
    while (std::getline(in, line)) {
        // Strips the carriage return left by files with Windows line ends.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Only lines that begin with "#" are comments; a "#" later in a line stays part of it.
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream words(line);
        Step step;
        words >> step.verb >> step.arg1;
        std::getline(words >> std::ws, step.rest);
        // Base 0 accepts a "0x" prefix, so "0x80004005" parses and casts to a negative HRESULT
        // that FAILED() reports as a failure.
        const auto hresult = [&] { return static_cast<HRESULT>(std::stoul(step.arg1, nullptr, 0)); };
        if (step.verb == "entry-result")
            s.entryResult = hresult();
        else if (step.verb == "environment-result")
            s.environmentResult = hresult();
        else if (step.verb == "controller-result")
            s.controllerResult = hresult();
        else if (step.verb == "silent")
            s.silent = true;
        else if (step.verb == "navigation-delay")
            s.navigationDelay = static_cast<UINT>(std::stoul(step.arg1));
        else
            s.timeline.push_back(step);
    }
    return s;
}

Scenario& scenario()
{
    // Loaded on first use and shared by the whole process: play consumes its timeline, so steps
    // already played are gone for any later view.
    static Scenario s = loadScenario();
    return s;
}

// ---- Work for later, on the thread of the shell's message loop ----

std::map<UINT_PTR, std::function<void()>>& timers()
{
    // Pending tasks keyed by the identifier SetTimer returned for them.
    static std::map<UINT_PTR, std::function<void()>> t;
    return t;
}

void CALLBACK onTimer(HWND, UINT, UINT_PTR id, DWORD)
{
    // Killed first so a thread timer fires only once.
    KillTimer(nullptr, id);
    auto it = timers().find(id);
    // A timer with no task, already run or never stored, is ignored.
    if (it == timers().end())
        return;
    // The task is moved out and its entry erased before it runs, since the task may call later
    // itself and insert into the same map.
    auto task = std::move(it->second);
    timers().erase(it);
    task();
}

// Runs `task` from the message loop after `ms`, never inside the caller.
void later(UINT ms, std::function<void()> task)
{
    // With no window SetTimer makes a thread timer whose callback runs from the message loop of
    // the calling thread; zero becomes 1 so the task is still deferred.
    const UINT_PTR id = SetTimer(nullptr, 0, ms == 0 ? 1 : ms, onTimer);
    // If SetTimer fails the task is dropped and never runs.
    if (id)
        timers()[id] = std::move(task);
}

// ---- COM plumbing ----

template <typename Self>
class Unknown {
public:
    // Counts are atomic, though every call here comes from the thread that runs the message loop.
    ULONG addRef() { return ++m_refs; }
    ULONG release()
    {
        // The count is read from the decrement itself so the returned value is the one this call
        // produced.
        const ULONG left = --m_refs;
        // Deletes through the concrete type, because the interfaces have no virtual destructor.
        if (left == 0)
            delete static_cast<Self*>(this);
        return left;
    }

private:
    // Starts at one: the creator owns the first reference, which Ref adopts when constructed with
    // add = false.
    std::atomic<ULONG> m_refs{1};
};

// Answers IUnknown and each listed identifier with the same Interface pointer, adding a reference
// for the caller; any other identifier gets a null pointer and E_NOINTERFACE.
#define DOUBLE_UNKNOWN(Interface, ...)                                                               \
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override                       \
    {                                                                                                \
        if (!out)                                                                                    \
            return E_POINTER;                                                                        \
        for (const GUID* iid : {&IID_IUnknown, __VA_ARGS__}) {                                       \
            if (IsEqualIID(riid, *iid)) {                                                            \
                *out = static_cast<Interface*>(this);                                                \
                addRef();                                                                            \
                return S_OK;                                                                         \
            }                                                                                        \
        }                                                                                            \
        *out = nullptr;                                                                              \
        return E_NOINTERFACE;                                                                        \
    }                                                                                                \
    ULONG STDMETHODCALLTYPE AddRef() override { return addRef(); }                                   \
    ULONG STDMETHODCALLTYPE Release() override { return release(); }

template <typename T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    // With add = false the Ref adopts a reference the caller already holds, as with a freshly made
    // object whose count starts at one.
    explicit Ref(T* raw, bool add = true) : p(raw)
    {
        if (p && add)
            p->AddRef();
    }
    // A copy takes its own reference.
    Ref(const Ref& o) : Ref(o.p) {}
    // Copy then swap: the new pointer is referenced before the old one is released by the copy's
    // destructor, so assigning a Ref to itself keeps the object alive.
    Ref& operator=(const Ref& o)
    {
        Ref copy(o);
        std::swap(p, copy.p);
        return *this;
    }
    ~Ref()
    {
        if (p)
            p->Release();
    }
    T* operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

// Handlers registered with add_*: kept by token.
template <typename H>
class HandlerList {
public:
    // Tokens start at 1 and grow per list, so a token is never reused within one list; a null
    // handler or token gives E_POINTER.
    HRESULT add(H* handler, EventRegistrationToken* token)
    {
        if (!handler || !token)
            return E_POINTER;
        token->value = ++m_next;
        // The list holds a reference to each handler until its token is removed.
        m_items.emplace_back(token->value, Ref<H>(handler));
        return S_OK;
    }
    HRESULT remove(EventRegistrationToken token)
    {
        // Removing an unknown token changes nothing and still reports S_OK.
        std::erase_if(m_items, [&](const auto& item) { return item.first == token.value; });
        return S_OK;
    }
    template <typename... Args>
    void fire(Args... args)
    {
        // Handlers run over a copy, so one that adds or removes handlers does not disturb the
        // loop, and a removed handler stays alive until the loop ends.
        const auto copy = m_items;
        for (const auto& [id, handler] : copy)
            handler->Invoke(args...);
    }
    bool empty() const { return m_items.empty(); }

private:
    INT64 m_next = 0;
    std::vector<std::pair<INT64, Ref<H>>> m_items;
};

// ---- Resources ----

class Request final : public ICoreWebView2WebResourceRequest, public Unknown<Request> {
public:
    // A request for one address, always a GET with no body; the setters refuse with E_NOTIMPL.
    explicit Request(std::string uri) : m_uri(std::move(uri)) {}
    DOUBLE_UNKNOWN(ICoreWebView2WebResourceRequest, &IID_ICoreWebView2WebResourceRequest)
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return *uri = taskString(m_uri), S_OK; }
    HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) override { return *method = taskString("GET"), S_OK; }
    HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override { return *content = nullptr, S_OK; }
    HRESULT STDMETHODCALLTYPE put_Content(IStream*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Headers(IUnknown**) override { return E_NOTIMPL; }

private:
    std::string m_uri;
};

class Response final : public ICoreWebView2WebResourceResponse, public Unknown<Response> {
public:
    // The content Ref takes its own reference, so the caller keeps and releases its own.
    Response(IStream* content, int status, std::string reason, std::string headers)
        : m_content(content), m_status(status), m_reason(std::move(reason)), m_headers(std::move(headers))
    {}
    DOUBLE_UNKNOWN(ICoreWebView2WebResourceResponse, &IID_ICoreWebView2WebResourceResponse)
    HRESULT STDMETHODCALLTYPE get_Content(IStream** content) override
    {
        *content = m_content.p;
        if (*content)
            (*content)->AddRef();
        return S_OK;
    }
    // Replacing the content releases the old stream through the Ref assignment.
    HRESULT STDMETHODCALLTYPE put_Content(IStream* content) override { return m_content = Ref<IStream>(content), S_OK; }
    HRESULT STDMETHODCALLTYPE get_Headers(IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* status) override { return *status = m_status, S_OK; }
    HRESULT STDMETHODCALLTYPE put_StatusCode(int status) override { return m_status = status, S_OK; }
    HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* phrase) override { return *phrase = taskString(m_reason), S_OK; }
    HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR phrase) override { return m_reason = narrow(phrase), S_OK; }

    // The header text exactly as the shell passed it when creating the response.
    const std::string& headers() const { return m_headers; }
    // Reads the whole body for the transcript's byte count.
    std::string body() const
    {
        std::string out;
        // No stream means an empty body.
        if (!m_content)
            return out;
        LARGE_INTEGER zero{};
        // Seeks to the start first, so the whole body is read wherever the stream's position was
        // left.
        m_content->Seek(zero, STREAM_SEEK_SET, nullptr);
        char buffer[4096];
        ULONG got = 0;
        // Reads 4096-byte chunks until a read fails or returns no bytes.
        while (SUCCEEDED(m_content->Read(buffer, sizeof buffer, &got)) && got > 0)
            out.append(buffer, got);
        return out;
    }

private:
    Ref<IStream> m_content;
    int m_status;
    std::string m_reason;
    std::string m_headers;
};

class ResourceArgs final : public ICoreWebView2WebResourceRequestedEventArgs, public Unknown<ResourceArgs> {
public:
    // The Request starts with one reference, which m_request adopts.
    explicit ResourceArgs(std::string uri) : m_request(new Request(std::move(uri)), false) {}
    DOUBLE_UNKNOWN(ICoreWebView2WebResourceRequestedEventArgs, &IID_ICoreWebView2WebResourceRequestedEventArgs)
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override
    {
        *request = m_request.p;
        // Each call hands out a new reference to the same request.
        m_request->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) override
    {
        *response = m_response.p;
        if (*response)
            (*response)->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override
    {
        // Keeps a reference to whatever response the handler set; a null response clears it.
        m_response = Ref<ICoreWebView2WebResourceResponse>(response);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override
    {
        *context = static_cast<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(1);  // a document
        return S_OK;
    }
    // The cast holds for responses made by Environment::CreateWebResourceResponse, the only place
    // this library creates one.
    Response* response() const { return static_cast<Response*>(m_response.p); }

private:
    Ref<ICoreWebView2WebResourceRequest> m_request;
    Ref<ICoreWebView2WebResourceResponse> m_response;
};

// ---- Event arguments ----

class MessageArgs final : public ICoreWebView2WebMessageReceivedEventArgs, public Unknown<MessageArgs> {
public:
    // For a text message m_json holds the plain text; otherwise it holds the JSON.
    MessageArgs(std::string source, std::string json, bool isText)
        : m_source(std::move(source)), m_json(std::move(json)), m_isText(isText)
    {}
    DOUBLE_UNKNOWN(ICoreWebView2WebMessageReceivedEventArgs, &IID_ICoreWebView2WebMessageReceivedEventArgs)
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return *uri = taskString(m_source), S_OK; }
    HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* json) override
    {
        *json = taskString(m_isText ? "\"(text)\"" : m_json);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override
    {
        *text = nullptr;
        // A non-text message leaves the out string null and fails with E_INVALIDARG.
        if (!m_isText)
            return E_INVALIDARG;
        *text = taskString(m_json);
        return S_OK;
    }

private:
    std::string m_source, m_json;
    bool m_isText;
};

class CompletedArgs final : public ICoreWebView2NavigationCompletedEventArgs, public Unknown<CompletedArgs> {
public:
    explicit CompletedArgs(bool success) : m_success(success) {}
    DOUBLE_UNKNOWN(ICoreWebView2NavigationCompletedEventArgs, &IID_ICoreWebView2NavigationCompletedEventArgs)
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* success) override { return *success = m_success, S_OK; }
    HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) override
    {
        *status = static_cast<COREWEBVIEW2_WEB_ERROR_STATUS>(m_success ? 0 : 6);
        return S_OK;
    }
    // Every navigation reports identifier 1.
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return *id = 1, S_OK; }

private:
    bool m_success;
};

class StartingArgs final : public ICoreWebView2NavigationStartingEventArgs, public Unknown<StartingArgs> {
public:
    explicit StartingArgs(std::string uri) : m_uri(std::move(uri)) {}
    DOUBLE_UNKNOWN(ICoreWebView2NavigationStartingEventArgs, &IID_ICoreWebView2NavigationStartingEventArgs)
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return *uri = taskString(m_uri), S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override { return *v = FALSE, S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* v) override { return *v = FALSE, S_OK; }
    HRESULT STDMETHODCALLTYPE get_RequestHeaders(IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* v) override { return *v = m_cancel, S_OK; }
    // A handler sets this; load reads it through cancelled once all handlers have run.
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL v) override { return m_cancel = v, S_OK; }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* id) override { return *id = 1, S_OK; }
    bool cancelled() const { return m_cancel != FALSE; }

private:
    std::string m_uri;
    BOOL m_cancel = FALSE;
};

class NewWindowArgs final : public ICoreWebView2NewWindowRequestedEventArgs, public Unknown<NewWindowArgs> {
public:
    NewWindowArgs(std::string uri, bool user) : m_uri(std::move(uri)), m_user(user) {}
    DOUBLE_UNKNOWN(ICoreWebView2NewWindowRequestedEventArgs, &IID_ICoreWebView2NewWindowRequestedEventArgs)
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override { return *uri = taskString(m_uri), S_OK; }
    HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** w) override { return *w = nullptr, S_OK; }
    // A handler sets this; play records it as handled=0 or 1 after all handlers have run.
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL v) override { return m_handled = v, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* v) override { return *v = m_handled, S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* v) override { return *v = m_user, S_OK; }
    HRESULT STDMETHODCALLTYPE GetDeferral(IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_WindowFeatures(IUnknown**) override { return E_NOTIMPL; }
    bool handled() const { return m_handled != FALSE; }

private:
    std::string m_uri;
    BOOL m_user;
    BOOL m_handled = FALSE;
};

class FailedArgs final : public ICoreWebView2ProcessFailedEventArgs, public Unknown<FailedArgs> {
public:
    // The kind is the scenario's number as written and is cast without a range check.
    explicit FailedArgs(int kind) : m_kind(kind) {}
    DOUBLE_UNKNOWN(ICoreWebView2ProcessFailedEventArgs, &IID_ICoreWebView2ProcessFailedEventArgs)
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override
    {
        *kind = static_cast<COREWEBVIEW2_PROCESS_FAILED_KIND>(m_kind);
        return S_OK;
    }

private:
    int m_kind;
};

// ---- Settings, as runtime 94 has them (no version 7 or 8) ----

class Settings final : public ICoreWebView2Settings6, public Unknown<Settings> {
public:
    // One pointer serves the Settings through Settings6 identifiers, its vtable beginning with
    // each older version's slots; versions 7 and 8 get E_NOINTERFACE.
    DOUBLE_UNKNOWN(ICoreWebView2Settings6, &IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2,
                   &IID_ICoreWebView2Settings3, &IID_ICoreWebView2Settings4, &IID_ICoreWebView2Settings5,
                   &IID_ICoreWebView2Settings6)
#define DOUBLE_FLAG(Name, field)                                                         \
    HRESULT STDMETHODCALLTYPE get_##Name(BOOL* v) override { return *v = field, S_OK; } \
    HRESULT STDMETHODCALLTYPE put_##Name(BOOL v) override { return field = v, S_OK; }
    DOUBLE_FLAG(IsScriptEnabled, script)
    DOUBLE_FLAG(IsWebMessageEnabled, webMessage)
    DOUBLE_FLAG(AreDefaultScriptDialogsEnabled, dialogs)
    DOUBLE_FLAG(IsStatusBarEnabled, statusBar)
    DOUBLE_FLAG(AreDevToolsEnabled, devTools)
    DOUBLE_FLAG(AreDefaultContextMenusEnabled, contextMenus)
    DOUBLE_FLAG(AreHostObjectsAllowed, hostObjects)
    DOUBLE_FLAG(IsZoomControlEnabled, zoomControl)
    DOUBLE_FLAG(IsBuiltInErrorPageEnabled, errorPage)
    DOUBLE_FLAG(AreBrowserAcceleratorKeysEnabled, acceleratorKeys)
    DOUBLE_FLAG(IsPasswordAutosaveEnabled, passwordAutosave)
    DOUBLE_FLAG(IsGeneralAutofillEnabled, autofill)
    DOUBLE_FLAG(IsPinchZoomEnabled, pinchZoom)
    DOUBLE_FLAG(IsSwipeNavigationEnabled, swipe)
#undef DOUBLE_FLAG
    HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* v) override { return *v = taskString(userAgent), S_OK; }
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR v) override { return userAgent = narrow(v), S_OK; }

    // Every flag starts TRUE except passwordAutosave; the transcript prints them as 1 or 0 at the
    // first completed navigation.
    BOOL script = TRUE, webMessage = TRUE, dialogs = TRUE, statusBar = TRUE, devTools = TRUE, contextMenus = TRUE,
         hostObjects = TRUE, zoomControl = TRUE, errorPage = TRUE, acceleratorKeys = TRUE, passwordAutosave = FALSE,
         autofill = TRUE, pinchZoom = TRUE, swipe = TRUE;
    std::string userAgent = "Mozilla/5.0 (double)";
};

// Declared ahead because WebView and Controller hold an Environment pointer before its class is
// defined.
class Environment;

// ---- The view ----

class WebView final : public ICoreWebView2, public Unknown<WebView> {
public:
    explicit WebView(HWND parent, Environment* environment) : m_parent(parent), m_environment(environment) {}
    DOUBLE_UNKNOWN(ICoreWebView2, &IID_ICoreWebView2)

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override
    {
        *settings = m_settings.p;
        // Each call adds a reference to the one Settings object this view owns.
        m_settings->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override { return *uri = taskString(m_source), S_OK; }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override;
    HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken* t) override { return m_starting.add(h, t); }
    HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken t) override { return m_starting.remove(t); }
    // Events that are never raised: the handler is not kept and the token is set to 0.
    HRESULT STDMETHODCALLTYPE add_ContentLoading(IUnknown*, EventRegistrationToken* t) override { return t->value = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* h, EventRegistrationToken* t) override { return m_sourceChanged.add(h, t); }
    HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken t) override { return m_sourceChanged.remove(t); }
    HRESULT STDMETHODCALLTYPE add_HistoryChanged(IUnknown*, EventRegistrationToken* t) override { return t->value = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h, EventRegistrationToken* t) override { return m_completed.add(h, t); }
    HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken t) override { return m_completed.remove(t); }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationStarting(IUnknown*, EventRegistrationToken* t) override { return t->value = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationStarting(EventRegistrationToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_FrameNavigationCompleted(IUnknown*, EventRegistrationToken* t) override { return t->value = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE remove_FrameNavigationCompleted(EventRegistrationToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_ScriptDialogOpening(IUnknown*, EventRegistrationToken* t) override { return t->value = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_PermissionRequested(IUnknown*, EventRegistrationToken* t) override { return t->value = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h, EventRegistrationToken* t) override { return m_failed.add(h, t); }
    HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken t) override { return m_failed.remove(t); }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override
    {
        // Scripts are kept in order; token() searches them and load checks the first one for
        // "window.top".
        m_documentScripts.push_back(narrow(script));
        Ref<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> h(handler);
        // The completion comes later from the message loop, never inside this call, and always
        // reports the identifier "script-1".
        later(0, [h] { h->Invoke(S_OK, L"script-1"); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler* handler) override
    {
        // Every script is recorded; when a handler is given, it later gets S_OK and the result
        // "null".
        record("script " + narrow(script));
        if (handler) {
            Ref<ICoreWebView2ExecuteScriptCompletedHandler> h(handler);
            later(0, [h] { h->Invoke(S_OK, L"null"); });
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CapturePreview(int, IStream*, IUnknown*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Reload() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR json) override { return record("post-json " + narrow(json)), S_OK; }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override { return record("post-text " + narrow(text)), S_OK; }
    HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h, EventRegistrationToken* t) override { return m_messages.add(h, t); }
    HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken t) override { return m_messages.remove(t); }
    HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(LPCWSTR, LPCWSTR, IUnknown*) override { return E_NOTIMPL; }
    // Reports the process this library runs in.
    HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* pid) override { return *pid = GetCurrentProcessId(), S_OK; }
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* v) override { return *v = FALSE, S_OK; }
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* v) override { return *v = FALSE, S_OK; }
    HRESULT STDMETHODCALLTYPE GoBack() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GoForward() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(LPCWSTR, IUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stop() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h, EventRegistrationToken* t) override { return m_newWindow.add(h, t); }
    HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken t) override { return m_newWindow.remove(t); }
    HRESULT STDMETHODCALLTYPE add_DocumentTitleChanged(IUnknown*, EventRegistrationToken* t) override { return t->value = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) override { return *title = taskString("Orbel"), S_OK; }
    HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR, VARIANT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() override { return record("dev-tools-opened"), S_OK; }
    HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(IUnknown*, EventRegistrationToken* t) override { return t->value = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE remove_ContainsFullScreenElementChanged(EventRegistrationToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* v) override { return *v = FALSE, S_OK; }
    HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h, EventRegistrationToken* t) override { return m_resources.add(h, t); }
    HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken t) override { return m_resources.remove(t); }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override
    {
        // Only the address pattern is kept; the resource context is ignored.
        m_filters.push_back(narrow(uri));
        record("filter " + m_filters.back());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(LPCWSTR, COREWEBVIEW2_WEB_RESOURCE_CONTEXT) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* h, EventRegistrationToken* t) override { return m_closeRequested.add(h, t); }
    HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken t) override { return m_closeRequested.remove(t); }

    // Stops play from running any further steps.
    void closed() { m_closed = true; }
    // Changes the current document without NavigationStarting or NavigationCompleted;
    // SourceChanged handlers get null arguments.
    void commit(const std::string& uri)
    {
        m_source = uri;
        m_sourceChanged.fire(static_cast<ICoreWebView2*>(this), static_cast<IUnknown*>(nullptr));
    }

private:
    bool filtered(const std::string& uri) const
    {
        // The globs the shell uses end in "*": a prefix match is enough here.
        for (const auto& f : m_filters) {
            const std::string prefix = f.substr(0, f.find('*'));
            if (uri.compare(0, prefix.size(), prefix) == 0)
                return true;
        }
        return false;
    }
    void load(const std::string& uri);
    void play();
    void post(const std::string& sender, std::string text, bool isText);
    std::string token() const;

    HWND m_parent;
    Environment* m_environment;
    // The Settings object is made with one reference, which this Ref adopts.
    Ref<Settings> m_settings{new Settings, false};
    std::string m_source = "about:blank";
    std::vector<std::string> m_filters;
    std::vector<std::string> m_documentScripts;
    // Only the first navigation is delayed by the scenario, records the settings and user agent,
    // and starts the timeline.
    bool m_firstDone = false;
    bool m_closed = false;
    HandlerList<ICoreWebView2NavigationStartingEventHandler> m_starting;
    HandlerList<ICoreWebView2NavigationCompletedEventHandler> m_completed;
    HandlerList<ICoreWebView2WebMessageReceivedEventHandler> m_messages;
    HandlerList<ICoreWebView2WebResourceRequestedEventHandler> m_resources;
    HandlerList<ICoreWebView2ProcessFailedEventHandler> m_failed;
    HandlerList<ICoreWebView2WindowCloseRequestedEventHandler> m_closeRequested;
    HandlerList<ICoreWebView2SourceChangedEventHandler> m_sourceChanged;
    HandlerList<ICoreWebView2NewWindowRequestedEventHandler> m_newWindow;
};

class Controller final : public ICoreWebView2Controller2, public Unknown<Controller> {
public:
    // Each controller makes its own view and adopts its first reference.
    Controller(HWND parent, Environment* environment) : m_parent(parent), m_view(new WebView(parent, environment), false) {}
    DOUBLE_UNKNOWN(ICoreWebView2Controller2, &IID_ICoreWebView2Controller, &IID_ICoreWebView2Controller2)
    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* v) override { return *v = m_visible, S_OK; }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL v) override { return m_visible = v, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Bounds(RECT* r) override { return *r = m_bounds, S_OK; }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT r) override { return m_bounds = r, S_OK; }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* f) override { return *f = 1.0, S_OK; }
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_ZoomFactorChanged(IUnknown*, EventRegistrationToken* t) override { return t->value = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT r, double) override { return m_bounds = r, S_OK; }
    HRESULT STDMETHODCALLTYPE MoveFocus(int) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_MoveFocusRequested(IUnknown*, EventRegistrationToken* t) override { return t->value = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_GotFocus(IUnknown*, EventRegistrationToken* t) override { return t->value = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_LostFocus(IUnknown*, EventRegistrationToken* t) override { return t->value = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE add_AcceleratorKeyPressed(IUnknown*, EventRegistrationToken* t) override { return t->value = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE remove_AcceleratorKeyPressed(EventRegistrationToken) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* w) override { return *w = m_parent, S_OK; }
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND w) override { return m_parent = w, S_OK; }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override
    {
        // Close only marks the view closed so the timeline stops; the view stays alive while the
        // controller does.
        static_cast<WebView*>(m_view.p)->closed();
        record("controller-closed");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override
    {
        *view = m_view.p;
        // Each call hands out a new reference to the controller's one view.
        m_view->AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* c) override { return *c = m_background, S_OK; }
    HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR c) override
    {
        if (c.A != 0 && c.A != 255)
            return E_INVALIDARG;  // as the runtime: only transparent or opaque
        m_background = c;
        // The transcript prints alpha first, then red, green and blue.
        record("background " + std::to_string(c.A) + " " + std::to_string(c.R) + " " + std::to_string(c.G) + " " +
               std::to_string(c.B));
        return S_OK;
    }

private:
    HWND m_parent;
    Ref<ICoreWebView2> m_view;
    BOOL m_visible = TRUE;
    RECT m_bounds{};
    // Starts as opaque white.
    COREWEBVIEW2_COLOR m_background{255, 255, 255, 255};
};

class Environment final : public ICoreWebView2Environment, public Unknown<Environment> {
public:
    DOUBLE_UNKNOWN(ICoreWebView2Environment, &IID_ICoreWebView2Environment)
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override
    {
        // A null handler returns E_POINTER with nothing scheduled.
        if (!handler)
            return E_POINTER;
        Ref<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> h(handler);
        // The handler and the environment are held by the task until it runs, 10 ms later from the
        // message loop, so the result always arrives after this call has returned.
        Ref<Environment> self(this);
        later(10, [h, self, parent] {
            // The result is read when the task runs, not when the controller was requested.
            const HRESULT result = scenario().controllerResult;
            if (FAILED(result)) {
                h->Invoke(result, nullptr);
                return;
            }
            // The controller is released when the task ends, so it lives on only through
            // references the handler took.
            Ref<Controller> controller(new Controller(parent, self.p), false);
            h->Invoke(S_OK, controller.p);
        });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** response) override
    {
        *response = new Response(content, status, narrow(reason), narrow(headers));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* version) override
    {
        *version = taskString("120.0.2210.91");
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(IUnknown*, EventRegistrationToken* t) override { return t->value = 0, S_OK; }
    HRESULT STDMETHODCALLTYPE remove_NewBrowserVersionAvailable(EventRegistrationToken) override { return S_OK; }
};

// ---- The page ----

std::string WebView::token() const
{
    // The launch's token: the first run of exactly 64 hex digits in the script.
    for (const auto& script : m_documentScripts) {
        // Counts the current run of hex digits.
        size_t run = 0;
        // The loop runs one past the end so a run that ends the script is checked too.
        for (size_t i = 0; i <= script.size(); ++i) {
            if (i < script.size() && std::isxdigit(static_cast<unsigned char>(script[i]))) {
                ++run;
                continue;
            }
            // A run must be exactly 64 long: a run of 65 hex digits is skipped whole, and "'"
            // after 64 digits returns the 64 just before it.
            if (run == 64)
                return script.substr(i - 64, 64);
            run = 0;
        }
    }
    // No such run gives an empty token, recorded as "token=missing" and substituted as empty text.
    return {};
}

HRESULT STDMETHODCALLTYPE WebView::Navigate(LPCWSTR uri)
{
    // A null address fails at once, with nothing scheduled.
    if (!uri)
        return E_INVALIDARG;
    const std::string target = narrow(uri);
    Ref<WebView> self(this);
    // Loading runs 1 ms later from the message loop, so every navigation event reaches the shell
    // after Navigate has returned; the Ref keeps the view alive until then.
    later(1, [self, target] { self.p->load(target); });
    return S_OK;
}

void WebView::load(const std::string& uri)
{
    record("navigate " + uri);
    {
        // Scoped so the starting arguments are released before the rest of the load.
        Ref<StartingArgs> args(new StartingArgs(uri), false);
        m_starting.fire(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2NavigationStartingEventArgs*>(args.p));
        // If any handler cancelled, nothing is served, committed or completed.
        if (args->cancelled()) {
            record("cancelled " + uri);
            return;
        }
    }
    bool success = false;
    // Only addresses matching a filter go to the shell's resource handlers.
    if (filtered(uri)) {
        Ref<ResourceArgs> args(new ResourceArgs(uri), false);
        m_resources.fire(static_cast<ICoreWebView2*>(this),
                         static_cast<ICoreWebView2WebResourceRequestedEventArgs*>(args.p));
        // A handler that set no response leaves the address recorded as not served.
        if (Response* response = args->response()) {
            int status = 0;
            response->get_StatusCode(&status);
            const std::string body = response->body();
            std::string type = response->headers();
            // Only the first header line is kept: "Content-Type: text/html\r\nCache-Control: ..."
            // records "Content-Type: text/html".
            type = type.substr(0, type.find_first_of("\r\n"));
            record("served " + uri + " " + std::to_string(status) + " " + std::to_string(body.size()) + " " + type);
            // Only status 200 counts as success; any other served status completes with success=0.
            success = status == 200;
        } else {
            record("not-served " + uri);
        }
    } else {
        record("not-served " + uri);  // would go to the network: the double has none
    }
    // The document is committed even when loading failed, and SourceChanged fires before
    // NavigationCompleted.
    commit(uri);
    const std::string t = token();
    // Only the first registered document script is checked for "window.top".
    const bool guarded = !m_documentScripts.empty() && m_documentScripts.front().find("window.top") != std::string::npos;
    record(std::string("document-script token=") + (t.empty() ? "missing" : "found") +
           " top-only=" + (guarded ? "yes" : "no"));

    const bool first = !m_firstDone;
    m_firstDone = true;
    // Later navigations complete after the shortest timer delay.
    const UINT delay = first ? scenario().navigationDelay : 0;
    Ref<WebView> self(this);
    later(delay, [self, uri, success, first] {
        WebView* view = self.p;
        if (first) {
            // Settings are read when the navigation completes, so every change the shell made
            // before then shows in the transcript.
            const Settings& s = *view->m_settings.p;
            record("settings dev-tools=" + std::to_string(s.devTools) + " context-menus=" + std::to_string(s.contextMenus) +
                   " status-bar=" + std::to_string(s.statusBar) + " zoom-control=" + std::to_string(s.zoomControl) +
                   " accelerator-keys=" + std::to_string(s.acceleratorKeys) + " swipe=" + std::to_string(s.swipe) +
                   " pinch-zoom=" + std::to_string(s.pinchZoom) + " host-objects=" + std::to_string(s.hostObjects));
            record("user-agent " + s.userAgent);
        }
        record("completed " + uri + " success=" + (success ? "1" : "0") +
               " window-visible=" + (IsWindowVisible(view->m_parent) ? "1" : "0"));
        Ref<CompletedArgs> args(new CompletedArgs(success), false);
        view->m_completed.fire(static_cast<ICoreWebView2*>(view), static_cast<ICoreWebView2NavigationCompletedEventArgs*>(args.p));
        // The timeline starts only after the first completion's handlers have run.
        if (first)
            view->play();
    });
}

void WebView::post(const std::string& sender, std::string text, bool isText)
{
    const std::string t = token();
    // Each search resumes after the inserted token, so a token is never searched again; with an
    // empty token, "a$TOKENb" becomes "ab".
    for (size_t at = text.find("$TOKEN"); at != std::string::npos; at = text.find("$TOKEN", at + t.size()))
        text.replace(at, 6, t);
    Ref<MessageArgs> args(new MessageArgs(sender, text, isText), false);
    m_messages.fire(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2WebMessageReceivedEventArgs*>(args.p));
}

void WebView::play()
{
    auto& timeline = scenario().timeline;
    // Steps stop once the controller is closed; the steps not yet played stay in the shared
    // timeline.
    while (!timeline.empty() && !m_closed) {
        // Copied before it is removed from the queue.
        const Step step = timeline.front();
        timeline.pop_front();
        if (step.verb == "wait") {
            Ref<WebView> self(this);
            // The wait resumes play from the message loop and returns, leaving the remaining steps
            // queued.
            later(static_cast<UINT>(std::stoul(step.arg1)), [self] { self.p->play(); });
            return;
        }
        if (step.verb == "post")
            post(step.arg1, step.rest, true);
        else if (step.verb == "post-json")
            post(step.arg1, step.rest, false);
        else if (step.verb == "top")
            commit(step.arg1);
        else if (step.verb == "navigate")
            load(step.arg1);
        else if (step.verb == "new-window") {
            // Only "1" means the window was asked for with a user gesture; anything else is
            // treated as without.
            Ref<NewWindowArgs> args(new NewWindowArgs(step.arg1, step.rest == "1"), false);
            m_newWindow.fire(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2NewWindowRequestedEventArgs*>(args.p));
            record("new-window " + step.arg1 + " handled=" + (args->handled() ? "1" : "0"));
        }
        else if (step.verb == "mark")
            record("mark " + step.arg1 + (step.rest.empty() ? "" : " " + step.rest));
        else if (step.verb == "process-failed") {
            Ref<FailedArgs> args(new FailedArgs(std::stoi(step.arg1)), false);
            m_failed.fire(static_cast<ICoreWebView2*>(this), static_cast<ICoreWebView2ProcessFailedEventArgs*>(args.p));
        } else
            record("unknown-step " + step.verb);
    }
}

} // namespace

// The engine's entry point, as the runtime exports it.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    BOOL flag, int runtimeKind, LPCWSTR userDataFolder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)
{
    // Every call is recorded, including those that then fail.
    record("entry flag=" + std::to_string(flag) + " kind=" + std::to_string(runtimeKind) +
           " user-data=" + narrow(userDataFolder));
    const Scenario& s = scenario();
    // A scripted entry failure returns before any check, and the handler is never called.
    if (FAILED(s.entryResult))
        return s.entryResult;
    if (!handler || !options)
        return E_POINTER;

    ICoreWebView2EnvironmentOptions* typed = nullptr;
    // Options that do not answer the options identifier are skipped, so no options line is
    // recorded.
    if (SUCCEEDED(options->QueryInterface(IID_ICoreWebView2EnvironmentOptions, reinterpret_cast<void**>(&typed)))) {
        LPWSTR arguments = nullptr, target = nullptr;
        // Both strings come back from CoTaskMem and are freed below.
        typed->get_AdditionalBrowserArguments(&arguments);
        typed->get_TargetCompatibleBrowserVersion(&target);
        // A later options interface (any other identifier) must be refused.
        static constexpr GUID newerOptions{0x0FEDCBA9, 0x8765, 0x4321, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}};
        void* newer = nullptr;
        // The options count as accepted when QueryInterface for that identifier succeeds.
        const bool accepted = SUCCEEDED(options->QueryInterface(newerOptions, &newer));
        // Releases a pointer the options returned, whatever the result said.
        if (newer)
            static_cast<IUnknown*>(newer)->Release();
        record("options arguments=" + narrow(arguments) + " target=" + narrow(target) +
               " newer-options=" + (accepted ? "accepted" : "refused"));
        CoTaskMemFree(arguments);
        CoTaskMemFree(target);
        typed->Release();
    }
    // Reports success but never calls the handler, so the environment never arrives.
    if (s.silent)
        return S_OK;
    // The handler is held until the task runs, 10 ms later from the message loop.
    Ref<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> h(handler);
    later(10, [h] {
        // The scripted result is read when the task runs.
        const HRESULT result = scenario().environmentResult;
        if (FAILED(result)) {
            h->Invoke(result, nullptr);
            return;
        }
        // The environment is released when the task ends, so it lives on only through references
        // the handler took.
        Ref<Environment> environment(new Environment, false);
        h->Invoke(S_OK, environment.p);
    });
    return S_OK;
}

// S_FALSE tells COM the library cannot be unloaded, so it stays loaded once loaded.
extern "C" __declspec(dllexport) HRESULT STDMETHODCALLTYPE DllCanUnloadNow() { return S_FALSE; }
