/*
 * Routes each page invocation to its command body and sends the body's result back as the reply.
 * invoke_handler offers the invocation to the plugin commands first, then looks the name up in the
 * table, and runs the body either on the spot or inside a named task. Both ways pass through
 * run_body and send, so replies and thrown errors are treated alike. The help text is generated
 * from the same table and from the menu builders, so a line added to the table shows up in it
 * without further work.
 */
#include "shell/commands.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <type_traits>
#include <variant>

#include "brain/brain_choice.h"
#include "brain/brain_options.h"
#include "brain/chat.h"
#include "brain/memory_commands.h"
#include "brain/think_mode.h"
#include "bridge/agents/agent_commands.h"
#include "config/skin_commands.h"
#include "pet/pet_commands.h"
#include "shell/command_line.h"
#include "shell/autostart.h"
#include "shell/menus.h"
#include "shell/placement.h"
#include "shell/plugin_commands.h"
#include "shell/quit.h"
#include "shell/settings_window.h"
#include "shell/ui_config.h"
#include "shell/updates.h"

namespace ombrel::shell {

namespace {

namespace pet_command = pet::command;

// The program's commands. Names are exact and case-sensitive. Lines of the subsystems not built
// yet join here with them: the brain choice and think mode, agents and the update check.
const Command kCommands[] = {
    // The pet.
    {"get_state", Runs::main, bind<&pet_command::get_state>()},
    {"record_interaction", Runs::main, bind<&pet_command::record_interaction>({"kind"})},
    {"set_pet_name", Runs::main, bind<&pet_command::set_pet_name>({"name"})},
    {"get_growth_detail", Runs::main, bind<&pet_command::get_growth_detail>()},
    {"feed_pet", Runs::main, bind<&pet_command::feed_pet>({"cost", "moodUp", "energyUp", "bondUp", "label"})},
    {"buy_outfit", Runs::main, bind<&pet_command::buy_outfit>({"id", "cost"})},
    {"equip_outfit", Runs::main, bind<&pet_command::equip_outfit>({"id"})},
    {"get_owned_outfits", Runs::main, bind<&pet_command::get_owned_outfits>()},
    {"get_identity_profile", Runs::main, bind<&pet_command::get_identity_profile>()},
    {"update_owner_profile", Runs::main,
     bind<&pet_command::update_owner_profile>({"ownerName", "ownerCall", "ownerBirthday"})},
    {"get_milestones", Runs::main, bind<&pet_command::get_milestones>()},
    // Display settings.
    {"get_ui_config", Runs::main, bind<&get_ui_config>()},
    {"set_ui_config", Runs::main, bind<&set_ui_config>({"scale", "opacity", "alwaysOnTop"})},
    {"set_token_warn", Runs::main, bind<&set_token_warn>({"value"})},
    // The pet window's place and visibility.
    {"toggle_pet", Runs::main, bind<&toggle_pet>()},
    {"bring_pet_back", Runs::main, bind<&bring_pet_back>()},
    {"cursor_point", Runs::main, bind<&cursor_point>()},
    {"mouse_left_down", Runs::main, bind<&mouse_left_down>()},
    {"input_activity", Runs::main, bind<&input_activity>()},
    {"frontmost_window", Runs::main, bind<&frontmost_window>()},
    {"set_ignore_cursor_events", Runs::main, bind<&set_ignore_cursor_events>({"ignore"})},
    // Skins, the model and animation clips.
    {"load_skin", Runs::main, bind<&config::command::load_skin>()},
    {"load_model", Runs::main, bind<&config::command::load_model>()},
    {"save_skin_draft", Runs::main, bind<&config::command::save_skin_draft>({"skinId", "draft"})},
    {"list_anims", Runs::main, bind<&config::command::list_anims>()},
    {"load_anim", Runs::main, bind<&config::command::load_anim>({"name"})},
    // Chat and memories.
    {"chat_message", Runs::task, bind<&brain::chat_message>({"text"})},
    {"recall_memory", Runs::task, bind<&brain::recall_memory>({"context"})},
    {"get_memory_info", Runs::task, bind<&brain::get_memory_info>()},
    // The brain choice and think mode.
    {"list_brain_options", Runs::task, bind<&brain::list_brain_options>()},
    {"choose_brain", Runs::task, bind<&brain::choose_brain>({"id"})},
    {"resolve_brain_provider", Runs::task,
     bind<&brain::resolve_brain_provider>({"agentId", "agentName", "approved"})},
    {"set_think", Runs::task, bind<&brain::set_think>({"on"})},
    {"get_think", Runs::task, bind<&brain::get_think>()},
    // Coding agents: their approval and their registration (main thread; claude has deadlines).
    {"set_agent_approval", Runs::main, bind<&bridge::set_agent_approval>({"name", "approved"})},
    {"resolve_agent", Runs::main, bind<&bridge::resolve_agent>({"name", "approved"})},
    {"list_agents", Runs::main, bind<&bridge::list_agents>()},
    {"connect_agents_cmd", Runs::main, bind<&bridge::connect_agents_cmd>()},
    // Windows and the program.
    {"open_settings_window", Runs::task, bind<&open_settings_window>()},
    {"check_update_now", Runs::task, bind<&check_update_now>()},
    {"quit_app", Runs::main, bind<&quit_app>()},
    // Start at log-in.
    {"get_autostart", Runs::main, bind<&get_autostart>()},
    {"set_autostart", Runs::main, bind<&set_autostart>({"on"})},
    // The settings menu.
    {"open_settings_menu", Runs::main, bind<&open_settings_menu>()},
};

// Command names are 8 to 24 bytes; anything else is unknown without a look at the table.
constexpr std::size_t kShortestName = 8;
// Both bounds are reached: feed_pet and quit_app have 8 bytes, set_ignore_cursor_events has 24. A
// new name outside them would be listed in the help yet never found, so move the bound along with
// it.
constexpr std::size_t kLongestName = 24;

// Uses up the invocation's one reply: a success resolves it with the JSON text, a failure rejects
// it with the error text.
void send(platform::Reply& reply, CommandReply result) {
  if (result.ok())
    reply.resolve(std::move(result).value());
  else
    reply.reject(result.message());
}

// A body that throws (a library's exception) fails its command instead of ending the program.
CommandReply run_body(const CommandBody& body, CommandCall& call) {
  // Arguments are read inside the body too, so a throw while reading them is also turned into an
  // error. A body must throw only types derived from std::exception, since nothing else is caught
  // here.
  try {
    return body(call);
  } catch (const std::exception& e) {
    return make_error(e.what());
  }
}

// The ids of a menu's enabled items, submenus included, in menu order.
void append_item_ids(const std::vector<platform::MenuItem>& items, std::string& out) {
  for (const auto& item : items) {
    std::visit([&](const auto& kind) {
      using Kind = std::decay_t<decltype(kind)>;
      // The branch is chosen at compile time, so each other kind of menu item must have `enabled`
      // and `id` or this does not compile. A submenu adds only its items' ids, not one of its own.
      if constexpr (std::is_same_v<Kind, platform::Submenu>) {
        append_item_ids(kind.items, out);
      } else if (kind.enabled) {
        // The space goes in front so that the list can follow a heading directly: ids a and b
        // after "tray:" give "tray: a b".
        out += ' ';
        out += kind.id;
      }
    }, item.kind);
  }
}

}  // namespace

// Prints only what the page must send. set_autostart(bool on, platform::App&) gives "set_autostart
// on:boolean", because the binding leaves implicit parameters such as the app out of `arguments`.
std::string help_line(const Command& command) {
  std::string line(command.name);
  for (const auto& argument : command.arguments) {
    line += ' ';
    line += argument.key;
    line += ':';
    line += argument.kind;
  }
  return line;
}

std::string help_text() {
  std::string text = kUsage;
  text += "\nCommands (\"cmd\", then the keys of \"args\" with their kinds; every key listed is required):\n";
  for (const auto& command : kCommands) text += "  " + help_line(command) + "\n";
  text += "\nWindow commands, as the pages send them (each window may send only those its pages need):\n";
  for (const auto& command : window_command_list()) {
    text += "  " + command.name;
    if (!command.arguments.empty()) text += " " + std::string(command.arguments);
    text += "\n";
  }
  text += "\nMenu items a {\"menu\":ID} line clicks while their menu is on screen:\n  tray:";
  append_item_ids(build_tray_menu().items, text);
  text += "\n  settings menu (after open_settings_menu):";
  // There is no running app to ask for its state here, so the menu is built from empty values. The
  // next line adds the patterns BRAIN_ID and agent:NAME by hand for the ids that vary.
  append_item_ids(build_settings_menu({}, false, "", LoginStart::disabled, {}).items, text);
  text += " BRAIN_ID agent:NAME\n";
  return text;
}

std::span<const Command> command_table() { return kCommands; }

const Command* find_command(std::string_view name) {
  if (name.size() < kShortestName || name.size() > kLongestName) return nullptr;
  // With two lines of the same name the first one wins. The pointer handed out refers to the
  // static table, so it stays good after the lookup and does not depend on the caller's string.
  for (const auto& command : kCommands)
    if (command.name == name) return &command;
  return nullptr;
}

bool invoke_handler(platform::App& app, const Clock& clock, platform::Invocation& invocation) {
  // Comes before the table, so a name taken here never reaches a table command. When it answers
  // false, the invocation must still be whole, because the code below reads and moves its fields.
  if (invoke_plugin_command(app, clock, invocation)) return true;
  const Command* command = find_command(invocation.command);
  // Nothing has been moved out yet, so the caller gets the invocation back intact and can answer
  // the unknown name itself.
  if (!command) return false;
  // The call and the reply are shared so that a task can keep them alive after this function
  // returns. The call stores only pointers to the app and the clock, so both must outlive any task
  // started below.
  auto call = std::make_shared<CommandCall>(app, clock, std::move(invocation.command),
                                            std::move(invocation.payload), std::move(invocation.window));
  auto reply = std::make_shared<platform::Reply>(std::move(invocation.reply));
  // The body has finished and the reply is sent before this branch returns, so a slow main command
  // holds up its thread for that long.
  if (command->runs == Runs::main) {
    send(*reply, run_body(command->body, *call));
  } else {
    // The closure holds its own copy of the body and shares the call and reply, with no reference
    // to a local. From here on only the task touches the call, which keeps it with one thread at a
    // time.
    app.start_task(std::string(command->name),
                   [body = command->body, call, reply] { send(*reply, run_body(body, *call)); });
  }
  // True means that the name was known, not that the command succeeded; a failure travels in the
  // reply.
  return true;
}

}  // namespace ombrel::shell
