// The page doorway: what the pages call the native side through and how its events reach them.
// Only the program's own pages may do either.
#include "base/result.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/page_scheme.h"
#include "platform/page_call.h"

namespace ombrel::platform::gtk {

namespace {

// The name of the script message handler the page doorway posts to.
constexpr const char* kDoorway = "ombrel";

// The shell's script, in every page of the program: a left press on an element that itself
// carries the attribute data-drag-region drags the window (a press on a child without it does
// not count); a double press asks to toggle maximizing. Both go through the doorway, so the
// window permissions decide. And it tells the backend when the page has painted.
constexpr const char* kDragRegionScript = R"js((() => {
  const post = (cmd) => {
    const doorway = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.ombrel;
    if (doorway) doorway.postMessage({ cmd, args: {} }).catch(() => {});
  };
  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || !(e.target instanceof Element) || !e.target.hasAttribute('data-drag-region')) return;
    e.preventDefault();
    post(e.detail === 2 ? 'plugin:window|internal_toggle_maximize' : 'plugin:window|start_dragging');
  });
  // Two animation frames after the document is parsed, its first frame is on the screen (not
  // after "load": a video still loading holds that back).
  const painted = () => requestAnimationFrame(() => requestAnimationFrame(() => post('%PAINTED%')));
  if (document.readyState !== 'loading') painted();
  else document.addEventListener('DOMContentLoaded', painted, { once: true });
})();)js";

// What the page script posts once the page has painted; the backend takes it itself.
constexpr const char* kPaintedCall = "ombrel:painted";

std::string page_script() {
  std::string script = kDragRegionScript;
  script.replace(script.find("%PAINTED%"), 9, kPaintedCall);
  return script;
}

}  // namespace

// The script that hands one event to a page; pages without the doorway ignore it.
std::string event_script(std::string_view event, const std::string& payload_json) {
  return "window.__ombrel_event&&window.__ombrel_event(" + nlohmann::json(std::string(event)).dump() +
         "," + payload_json + ")";
}

void GtkApp::install_doorway(PageWindow& window) {
  window.content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(window.content, kDoorway,
                                                                           nullptr);
  std::string signal = std::string("script-message-with-reply-received::") + kDoorway;
  g_signal_connect(window.content, signal.c_str(), G_CALLBACK(on_message), &window);
  WebKitUserScript* drag = webkit_user_script_new(page_script().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(window.content, drag);
  webkit_user_script_unref(drag);
}

// --- Events to the pages ---

void GtkApp::deliver(PageWindow& window, const std::string& script) {
  // Only the program's own pages hear the native side.
  const char* uri = webkit_web_view_get_uri(window.view);
  if (!uri || !is_own_page(uri)) return;
  webkit_web_view_evaluate_javascript(window.view, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, nullptr, nullptr, nullptr);
}

Status GtkApp::emit_impl(std::string_view event, const std::string& payload_json) {
  std::string script = event_script(event, payload_json);
  auto send = [this, script = std::move(script)] {
    for (auto& [label, window] : windows_) deliver(*window, script);
  };
  if (is_main_thread()) {
    send();
    return {};
  }
  return post_impl(std::move(send));
}

// --- Toolkit callbacks ---

gboolean GtkApp::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
    return FALSE;
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  WebKitURIRequest* request = webkit_navigation_action_get_request(action);
  const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
  // The program's pages stay in their windows; nothing else is ever shown, nor a new window.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && is_own_page(uri))
    webkit_policy_decision_use(decision);
  else
    webkit_policy_decision_ignore(decision);
  return TRUE;
}

gboolean GtkApp::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer data) {
  auto& w = *static_cast<PageWindow*>(data);
  w.app->handle_message(w, value, reply);
  return TRUE;
}

void GtkApp::handle_message(PageWindow& window, JSCValue* value, WebKitScriptMessageReply* reply) {
  auto refuse = [&](const char* text) {
    webkit_script_message_reply_return_error_message(reply, text);
  };
  // A page that is not the program's own can call nothing. Frames cannot hold anything else
  // either: every navigation elsewhere, a frame's included, is refused (on_decide_policy).
  const char* uri = webkit_web_view_get_uri(window.view);
  if (!uri || !is_own_page(uri)) return refuse("this page may not call the program");

  char* text = jsc_value_to_json(value, 0);
  Result<PageCall> call = text ? read_page_call(text) : Result<PageCall>(make_error(kBadPageCall));
  g_free(text);
  if (!call.ok()) return refuse(kBadPageCall);
  if (call->command == kPaintedCall) {
    page_painted(window);
    JSCValue* none = jsc_value_new_null(jsc_value_get_context(value));
    webkit_script_message_reply_return_value(reply, none);
    g_object_unref(none);
    return;
  }

  auto pending = std::shared_ptr<PendingReply>(
      new PendingReply{webkit_script_message_reply_ref(reply),
                       JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))},
      [this](PendingReply* held) {
        auto release = [held] {
          // A call the program dropped unanswered still settles the page's promise.
          if (!held->settled) webkit_script_message_reply_return_error_message(held->reply, "no answer");
          webkit_script_message_reply_unref(held->reply);
          g_object_unref(held->context);
          delete held;
        };
        if (is_main_thread()) release();
        else (void)post_impl(release);  // when the loop is gone, the process is ending anyway
      });
  Reply::Sink sink = [this, pending](ReplyMessage answer) {
    auto settle = [pending, json = page_reply_json(answer)] {
      pending->settled = true;
      JSCValue* result = jsc_value_new_from_json(pending->context, json.c_str());
      if (result) {
        webkit_script_message_reply_return_value(pending->reply, result);
        g_object_unref(result);
      } else {
        webkit_script_message_reply_return_error_message(pending->reply, "the answer is not JSON");
      }
    };
    if (is_main_thread()) settle();
    else (void)post_impl(std::move(settle));
  };
  dispatch_invocation(Invocation{std::move(call->command), std::move(call->args), window.options.label,
                                 Reply(std::move(sink))});
}


}  // namespace ombrel::platform::gtk
