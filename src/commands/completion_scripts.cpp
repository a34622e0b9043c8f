/*
 * Holds the shell scripts that ask `vorlix` for candidates on Tab, and writes the answers they
 * read back. completion_script hands out the script; format_completion_answer produces the text
 * that script parses, so the two halves must change together: a first line of "files" or "words",
 * then one candidate a line. Another first line matches no case in the scripts, and they then
 * offer nothing.
 */
#include "commands/completion_scripts.h"

#include "support/text.h"

namespace vorlix::commands {

namespace {

// The scripts call `vorlix` by that name, as the hook lines do: the completion is registered for
// that command word only.
constexpr const char* BASH_SCRIPT =
    R"(# vorlix completion for bash. The candidates come from vorlix itself, so they always match
# the installed version.
_vorlix_completion() {
    local -a response
    mapfile -t response < <(_VORLIX_COMPLETE=bash_complete vorlix "${COMP_WORDS[@]:1:COMP_CWORD}" 2>/dev/null)
    COMPREPLY=()
    case "${response[0]}" in
        files) compopt -o default 2>/dev/null ;;
        words) COMPREPLY=("${response[@]:1}") ;;
    esac
}
complete -o nosort -F _vorlix_completion vorlix
)";

// The Q flag strips the user's quoting from the typed words, and the outer quotes with @ keep an
// empty last word as an argument. The first line of the reply picks the branch; elements 2 onward
// are the candidates.
constexpr const char* ZSH_SCRIPT = R"(#compdef vorlix
# vorlix completion for zsh. The candidates come from vorlix itself, so they always match the
# installed version.
_vorlix() {
    local -a response candidates
    response=("${(@f)$(_VORLIX_COMPLETE=zsh_complete vorlix "${(@Q)words[2,CURRENT]}" 2>/dev/null)}")
    case $response[1] in
        files) _files ;;
        words)
            candidates=("${(@)response[2,-1]}")
            (( $#candidates )) && _describe -t vorlix 'vorlix' candidates
            ;;
    esac
}
# Autoloaded from the function path (an installed package), this file is the body of _vorlix:
# complete now. Evaluated from a start-up file, register the function.
if [[ $funcstack[1] == _vorlix ]]; then
    _vorlix "$@"
else
    if (( ! $+functions[compdef] )); then
        autoload -Uz compinit && compinit
    fi
    compdef _vorlix vorlix
fi
)";

// The command name is dropped from the tokens before the call, and "$current" is quoted so that an
// empty word still arrives as the last argument.
constexpr const char* FISH_SCRIPT =
    R"(# vorlix completion for fish. The candidates come from vorlix itself, so they always match the
# installed version.
function __vorlix_complete
    set -l tokens (commandline -opc)
    set -e tokens[1]
    set -l current (commandline -ct)
    set -l response (env _VORLIX_COMPLETE=fish_complete vorlix $tokens "$current" 2>/dev/null)
    set -l kind $response[1]
    set -e response[1]
    switch "$kind"
        case files
            __fish_complete_path "$current"
        case words
            test (count $response) -gt 0; and printf '%s\n' $response
    end
end
complete -c vorlix -f -a '(__vorlix_complete)'
)";

// Backslashes are doubled first; the other way round, the ones added for colons would be doubled
// too. a:b becomes a\:b.
std::string escape_zsh_word(const std::string& word) {
  return support::replace_all(support::replace_all(word, "\\", "\\\\"), ":", "\\:");
}

}  // namespace

std::string completion_script(const std::string& shell) {
  if (shell == "bash") return BASH_SCRIPT;
  if (shell == "zsh") return ZSH_SCRIPT;
  if (shell == "fish") return FISH_SCRIPT;
  return {};
}

std::string format_completion_answer(const CompletionAnswer& answer, const std::string& shell) {
  // When both are present the words win and the file request is dropped.
  if (answer.files && answer.words.empty()) return "files\n";
  std::string out = "words\n";
  for (const auto& c : answer.words) {
    // A line break inside a candidate would split it in two on the shell's side.
    const std::string word = support::replace_all(c.word, "\n", " ");
    if (shell == "zsh") {
      out += escape_zsh_word(word);
      // The first unescaped colon ends the word, so colons in the help need no escape.
      if (!c.help.empty()) out += ":" + c.help;
    } else if (shell == "fish") {
      out += word;
      if (!c.help.empty()) out += "\t" + c.help;
    } else {
      out += word;
    }
    out += "\n";
  }
  return out;
}

}  // namespace vorlix::commands
