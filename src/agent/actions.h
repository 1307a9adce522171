#pragma once
// What an answer asks the program to do: desktop actions (judged by the gate, then run by
// the executor) and form steps (run against the foreground window's controls).
// The answer-tag scanner makes them; nothing here runs anything.
#include <string>
#include <variant>
#include <vector>

namespace velorin::agent {

namespace desk_action {
struct Open { std::string target; };                          // [OUVRIR:cible]
struct Folder { std::string path; };                          // [DOSSIER:~/chemin]
struct Write { std::string path, content; };                  // [ECRIRE:~/chemin]…[/ECRIRE]
struct Move { std::string from, to; };                        // [DEPLACER:a|b]
struct Trash { std::string path; };                           // [CORBEILLE:~/chemin]
struct Setting { std::string scope, key, value; };            // [REGLER:windows clé valeur]
struct Type { std::string text; };                            // [TAPER:texte]
struct Keys { std::string combo; };                           // [TOUCHES:ctrl+s]
struct Click { std::string label; double x = 0, y = 0; };     // [CLIC:x,y:libellé], screenshot pixels
struct Command { std::string text; };                         // [COMMANDE]…[/COMMANDE]
struct Undo {};                                               // [ANNULER]
}  // namespace desk_action

using DeskAction = std::variant<desk_action::Open, desk_action::Folder, desk_action::Write, desk_action::Move,
                                desk_action::Trash, desk_action::Setting, desk_action::Type, desk_action::Keys,
                                desk_action::Click, desk_action::Command, desk_action::Undo>;

// The variant's name as the journal, the logs and the gate's test tool spell it
// ("Open", "Folder", …).
const char* kind_name(const DeskAction& action);

namespace form_action {
struct Fill { std::string id, text; };  // [REMPLIR:id:texte]
struct Click { std::string id; };       // [CLIQUER:id]
}  // namespace form_action

using FormAction = std::variant<form_action::Fill, form_action::Click>;

}  // namespace velorin::agent
