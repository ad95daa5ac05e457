// A number-guessing door with a high-score list that every node shares:
// the rules come from a text file, the guesses are typed lines, each game
// goes into the BBS's log, and the five best are kept in GUESS.TOP in the
// door's data folder.
#include <quelm/door.h>

#include <algorithm>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace door = quelm::door;

namespace {

constexpr int kHighest = 100;
constexpr size_t kKept = 5;

struct Score {
  int tries = 0;
  std::string name;
};

// GUESS.TOP holds a line "TRIES NAME" for each score, best first.
std::vector<Score> ParseScores(std::string_view bytes) {
  std::vector<Score> scores;
  std::istringstream lines{std::string(bytes)};
  Score score;
  while (lines >> score.tries && std::getline(lines >> std::ws, score.name)) {
    if (!score.name.empty() && score.name.back() == '\r') score.name.pop_back();
    scores.push_back(score);
  }
  return scores;
}

std::string ScoreBytes(const std::vector<Score>& scores) {
  std::string bytes;
  for (const Score& score : scores) bytes += std::to_string(score.tries) + ' ' + score.name + "\r\n";
  return bytes;
}

void Play() {
  const door::Caller caller = door::CurrentCaller();
  door::ClearScreen();
  door::ShowTextFile("GUESS");
  std::random_device device;
  const int secret = std::uniform_int_distribution<int>(1, kHighest)(device);
  int tries = 0;
  for (int guess = 0; guess != secret;) {
    door::SetTextColour(door::colour::kWhite);
    door::Write("Your guess (1-100): ");
    guess = door::IntegerValue(door::ReadLine(3));
    door::SetTextColour(door::colour::kLightGreen);
    if (guess < 1 || guess > kHighest) {
      door::WriteLine("A number from 1 to 100, please.");
      continue;
    }
    ++tries;
    door::WriteLine(guess < secret ? "Higher." : guess > secret ? "Lower." : "Right!");
  }
  door::LogLine(caller.name + " guessed " + std::to_string(secret) + " in " + std::to_string(tries) + " tries");

  // Two nodes finishing at once both get their score in: the change is
  // made to the list as it is under the lock.
  const door::SharedFile board(door::DataFilePath("GUESS.TOP"), {.noun = "the high scores"});
  board.Replace([&](std::string_view bytes) -> std::optional<std::string> {
    std::vector<Score> scores = ParseScores(bytes);
    scores.push_back({tries, caller.name});
    std::stable_sort(scores.begin(), scores.end(), [](const Score& a, const Score& b) { return a.tries < b.tries; });
    if (scores.size() > kKept) scores.resize(kKept);
    return ScoreBytes(scores);
  });
  door::SetTextColour(door::colour::kLightCyan);
  door::WriteLine("Fewest tries:");
  for (const Score& score : ParseScores(board.Read().value_or(""))) {
    door::Write("  " + std::to_string(score.tries) + "  ");
    door::WriteCallerText(score.name);  // names are callers' text
    door::WriteLine();
  }
  door::Write("Press any key to leave.");
  door::GetKey();
}

}  // namespace

int main() { return door::RunDoor(Play); }
