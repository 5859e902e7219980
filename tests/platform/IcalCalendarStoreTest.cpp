/*
 * Runs IcalCalendarStore on .ics files written to a scratch folder and compares the events, and
 * often the text on standard error, with what is expected. The store has its files read by a
 * separate program whose path it is given, so a test can pass the real reader, a shell script that
 * plays one, or a path that cannot run. One test starts the real reader directly to check its
 * arguments and exit status. Expected times are built in the local zone while the files hold UTC,
 * floating or date-only values, so the zone in force matters throughout.
 */
#include "platform/CalendarStore.h"

#include "support/BuildPaths.h"
#include "support/CalendarCases.h"
#include "support/DecemberTime.h"
#include "support/PipedChild.h"
#include "support/Scratch.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <ctime>
#include <ostream>

namespace brim {

// GoogleTest finds this by argument-dependent lookup, so it has to stand in brim itself and not in
// the unnamed namespace below. Times are printed to the minute: two events that differ only by
// seconds look alike in a failure message.
inline void PrintTo(const CalendarEvent& e, std::ostream* os) {
  auto local = [](WallTime t) {
    std::time_t tt = WallClock::to_time_t(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &tm);
    return std::string(buf);
  };
  *os << "{\"" << e.title << "\", " << local(e.start) << " – " << local(e.end) << "}";
}

namespace {

// Tests run in Europe/Paris (UTC+1 in December).
WallTime local(int day, int hour, int minute = 0) { return test::december(day, hour, minute); }

// Takes whole components, each ending in CRLF, since END:VCALENDAR is appended directly after
// them.
std::string calendar(const std::string& events) {
  return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + events + "END:VCALENDAR\r\n";
}

// The UID is a hash of the body, so the same body always gets the same UID and different bodies
// practically never share one. The body must end with CRLF, or END:VEVENT would run into its last
// property.
std::string event(const std::string& body) { return "BEGIN:VEVENT\r\nUID:" + std::to_string(std::hash<std::string>{}(body)) + "\r\n" + body + "END:VEVENT\r\n"; }

TEST(IcalCalendarStore, EventsOfTheRange) {
  test::Scratch dir;
  // One event for each way of giving a time: UTC, floating with a duration, whole day, before the
  // range, and repeated. The weekly rule gives 1, 8, 15 and 22 December; the range from the 11th
  // to the 25th keeps the last two.
  dir.write("evolution/calendar/system/calendar.ics",
            calendar(event("SUMMARY:Réunion\r\nDTSTART:20261214T090000Z\r\nDTEND:20261214T100000Z\r\n") +
                     event("SUMMARY:Flottant\r\nDTSTART:20261215T140000\r\nDURATION:PT30M\r\n") +
                     event("DTSTART;VALUE=DATE:20261216\r\nDTEND;VALUE=DATE:20261217\r\n") +
                     event("SUMMARY:Trop tôt\r\nDTSTART:20261101T090000Z\r\nDTEND:20261101T100000Z\r\n") +
                     event("SUMMARY:Hebdo\r\nDTSTART:20261201T080000Z\r\nDTEND:20261201T083000Z\r\n"
                           "RRULE:FREQ=WEEKLY;COUNT=4\r\n")));
  dir.write("evolution/calendar/system/notes.txt", "not a calendar");
  // The second folder does not exist, which must not spoil what the first one gives.
  IcalCalendarStore store({dir / "evolution/calendar", dir / "absent"}, paths::kCalendarReader);
  bool granted = false;
  store.requestAccess([&](bool g) { granted = g; });
  // Read straight after the call: the answer has to come before requestAccess returns.
  EXPECT_TRUE(granted);

  auto events = store.events(local(11, 0), local(25, 0));
  ASSERT_TRUE(events.has_value());
  // 09:00Z becomes 10:00 in Paris, while the floating 14:00 stays as it is. An event without a
  // SUMMARY has an empty title. The order is that of the file, not of time: Hebdo on the 15th
  // comes after the whole day of the 16th.
  std::vector<CalendarEvent> expected = {
      {"Réunion", local(14, 10), local(14, 11)},
      {"Flottant", local(15, 14), local(15, 14, 30)},
      {"", local(16, 0), local(17, 0)},
      {"Hebdo", local(15, 9), local(15, 9, 30)},
      {"Hebdo", local(22, 9), local(22, 9, 30)},
  };
  EXPECT_EQ(*events, expected);
}

TEST(IcalCalendarStore, NoCalendarFileIsNoCalendar) {
  test::Scratch dir;
  IcalCalendarStore store({dir / "evolution/calendar"}, paths::kCalendarReader);
  // No calendar at all gives nullopt, whereas a calendar file without events gives an empty list,
  // so a caller can tell the two apart.
  EXPECT_EQ(store.events(local(1, 0), local(30, 0)), std::nullopt);
  dir.write("evolution/calendar/system/calendar.ics", calendar(""));
  IcalCalendarStore empty({dir / "evolution/calendar"}, paths::kCalendarReader);
  EXPECT_EQ(empty.events(local(1, 0), local(30, 0)), std::vector<CalendarEvent>{});
}


// Files that would hold the reader for ever, fill the memory or overflow a
// date: each is skipped (or its bad event dropped) and the good file beside
// it still read.
TEST(IcalCalendarStore, HostileFilesAreBounded) {
  struct Case {
    const char* name;
    std::string ics;
    bool skipped;  // the whole file, with one line on standard error
  };
  // 30 February never comes, so the first rule has no occurrence at which a search could end. The
  // third gives one every second from 14 December 00:00Z to the range's end at 27 December 23:00Z,
  // 1,206,000 in all. The cases that are not skipped put a bad date beside a good event in the
  // same file, and only the bad one may be lost.
  const Case cases[] = {
      {"a rule that never matches, from 1900",
       calendar(event("DTSTART:19000101T000000Z\r\nRRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30\r\n")), true},
      {"every second from 1900", calendar(event("DTSTART:19000101T000000Z\r\nRRULE:FREQ=SECONDLY\r\n")), true},
      {"every second in the window", calendar(event("DTSTART:20261214T000000Z\r\nRRULE:FREQ=SECONDLY\r\n")), true},
      {"a start past any year we hold",
       calendar(event("SUMMARY:Loin\r\nDTSTART:99999999\r\n") +
                event("SUMMARY:Dans le fichier\r\nDTSTART:20261215T080000Z\r\nDTEND:20261215T090000Z\r\n")),
       false},
      {"an end past any year we hold",
       calendar(event("SUMMARY:Long\r\nDTSTART:20261214T080000Z\r\nDTEND:99991231T235959Z\r\n") +
                event("SUMMARY:Dans le fichier\r\nDTSTART:20261215T080000Z\r\nDTEND:20261215T090000Z\r\n")),
       false},
      {"a duration past any year we hold",
       calendar(event("SUMMARY:Long\r\nDTSTART:20261214T080000Z\r\nDURATION:P99999999W\r\n") +
                event("SUMMARY:Dans le fichier\r\nDTSTART:20261215T080000Z\r\nDTEND:20261215T090000Z\r\n")),
       false},
      {"a recurring start past any year we hold",
       calendar(event("SUMMARY:Loin\r\nDTSTART:99999999T000000Z\r\nRRULE:FREQ=DAILY\r\n") +
                event("SUMMARY:Dans le fichier\r\nDTSTART:20261215T080000Z\r\nDTEND:20261215T090000Z\r\n")),
       false},
  };
  const std::vector<CalendarEvent> good = {{"Réunion", local(14, 10), local(14, 11)}};
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::Scratch dir;
    dir.write("cal/a.ics", calendar(event("SUMMARY:Réunion\r\nDTSTART:20261214T090000Z\r\nDTEND:20261214T100000Z\r\n")));
    std::string hostile = dir.write("cal/b.ics", c.ics);
    IcalCalendarStore store({dir / "cal"}, paths::kCalendarReader);
    testing::internal::CaptureStderr();
    auto events = store.events(local(11, 0), local(28, 0));
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(events.has_value());
    // A skipped file gives nothing, not even events found before it was given up, and its one line
    // names it.
    if (c.skipped) {
      EXPECT_EQ(*events, good);
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_NE(err.find(hostile), std::string::npos) << err;
    } else {
      std::vector<CalendarEvent> both = good;
      // 08:00Z is 09:00 in Paris. The events of a.ics come before those of b.ics.
      both.push_back({"Dans le fichier", local(15, 9), local(15, 10)});
      EXPECT_EQ(*events, both);
      // Dropping a single event is silent; only a whole file that is skipped gets a line.
      EXPECT_EQ(err, "");
    }
  }
}

// A busy machine keeps the reader waiting without it spending anything: its
// file is still read. Here the reader is stopped for 4 s as soon as it exists.
TEST(IcalCalendarStore, AReaderKeptWaitingStillReadsItsFile) {
  test::Scratch dir;
  dir.write("cal/a.ics", calendar(event("SUMMARY:Réunion\r\nDTSTART:20261214T090000Z\r\nDTEND:20261214T100000Z\r\n")));
  IcalCalendarStore store({dir / "cal"}, paths::kCalendarReader);
  // Our own child, of any thread: the reader is started by the caller's.
  auto child = [] {
    for (auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      // This file lists the children started by that one thread, so every thread's has to be
      // looked at. A pid of 0 means that there is no child at this moment.
      std::ifstream in(task.path() / "children");
      pid_t pid = 0;
      if (in >> pid) return pid;
    }
    return pid_t{0};
  };
  // Stopped, not merely signalled on its way out: its state in /proc is T.
  auto stopped = [](pid_t pid) {
    // SIGSTOP takes effect a little after kill() returns, so the state is polled for up to about
    // 100 ms.
    for (int i = 0; i < 100; ++i) {
      std::string stat = test::readFile("/proc/" + std::to_string(pid) + "/stat");
      // The state follows the command name, as in "12 (reader) T", two characters after the
      // closing parenthesis. The last parenthesis is sought because the name may contain one
      // itself.
      auto close = stat.rfind(')');
      if (close == std::string::npos || close + 2 >= stat.size()) return false;
      if (stat[close + 2] == 'T') return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  // A reader that ends before it is caught is tried again.
  bool held = false;
  for (int attempt = 0; attempt < 20 && !held; ++attempt) {
    // stop tells the holder to give up when no reader was seen; caught tells the test that one was
    // really stopped. Both are shared between the two threads, hence atomic.
    std::atomic<bool> stop{false}, caught{false};
    std::thread holder([&] {
      while (!stop) {
        // kill() also succeeds on a child that has ended but is not yet reaped, so its success
        // alone does not show that the reader was held.
        if (pid_t pid = child(); pid > 0 && ::kill(pid, SIGSTOP) == 0) {
          caught = stopped(pid);
          // The SIGCONT below is sent whether or not the reader was caught, or one that stopped
          // late would stay stopped.
          if (caught) std::this_thread::sleep_for(std::chrono::seconds(4));
          ::kill(pid, SIGCONT);
          return;
        }
        // A short pause, because the reader may live for only a few milliseconds.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    testing::internal::CaptureStderr();
    auto events = store.events(local(11, 0), local(28, 0));
    std::string err = testing::internal::GetCapturedStderr();
    // Needed when the holder never saw a child: it would loop for ever and join() would not
    // return. The join also comes before the atomics it uses go out of scope.
    stop = true;
    holder.join();
    held = caught;
    // Without a stopped reader this attempt proves nothing, so its result is not checked.
    if (!held) continue;
    EXPECT_EQ(events, (std::vector<CalendarEvent>{{"Réunion", local(14, 10), local(14, 11)}})) << err;
    EXPECT_EQ(err, "");
  }
  EXPECT_TRUE(held) << "the reader always ended before it could be stopped";
}

// A reader that is not there or cannot run: the file is skipped with one
// line, and the store goes on.
TEST(IcalCalendarStore, AReaderThatCannotStartSkipsTheFile) {
  test::Scratch dir;
  dir.write("cal/a.ics", calendar(event("SUMMARY:Réunion\r\nDTSTART:20261214T090000Z\r\nDTEND:20261214T100000Z\r\n")));
  std::string notRunnable = dir.write("readers/not-runnable", "");
  // The literal is in two pieces because E is a hexadecimal digit: in one piece, the escape would
  // run on as \x7fE. The file starts with the ELF magic and is made executable below, so only the
  // attempt to run it can fail.
  std::string notAProgram = dir.write("readers/not-a-program", "\x7f" "ELF garbage");
  std::filesystem::permissions(notAProgram, std::filesystem::perms::owner_all);
  struct Case {
    const char* name;
    std::string reader;
  };
  const Case cases[] = {
      {"no such file", dir / "readers/absent"},
      {"empty path", ""},
      {"a folder", dir / "readers"},
      {"not executable", notRunnable},
      {"not a program", notAProgram},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    IcalCalendarStore store({dir / "cal"}, c.reader);
    testing::internal::CaptureStderr();
    auto events = store.events(local(11, 0), local(28, 0));
    std::string err = testing::internal::GetCapturedStderr();
    // An empty list and not nullopt: the calendar file is there, even though nothing could be read
    // from it.
    EXPECT_EQ(events, std::vector<CalendarEvent>{});
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    // All five failures are told with the same reason, and the line names the calendar file, not
    // the reader.
    EXPECT_EQ(err, "brimlet: calendar file skipped (reader missing): " + (dir / "cal/a.ics") + "\n");
  }
}

// Why a reader's file was skipped, as its line on standard error tells it:
// a reply past the cap (8 MiB) is too big, whether the reader ended by
// itself or was still writing when it was stopped for it.
TEST(IcalCalendarStore, TheSkippedLineSaysWhyTheReaderFailed) {
  test::Scratch dir;
  std::string file = dir.write("cal/a.ics", calendar(""));
  struct Case {
    const char* name;
    std::string reader;  // a shell script's body
    const char* why;
  };
  // The cap is 8,388,608 bytes, so 9,000,000 goes past it by 611,392. In the second case the shell
  // outlives head and sleeps, so the reason has to hold for a reader that has not ended. $$ is the
  // script's own pid: the reader itself dies of the signal. Exit statuses 2 and 3 each have their
  // own reason.
  const Case cases[] = {
      {"a reply past the cap", "exec /usr/bin/head -c 9000000 /dev/zero\n", "reply too big"},
      {"a reply past the cap, the reader still there", "/usr/bin/head -c 9000000 /dev/zero\nexec /bin/sleep 60\n",
       "reply too big"},
      {"ended by the processor limit", "kill -XCPU $$\n", "too slow to read"},
      {"killed", "kill -KILL $$\n", "too slow to read"},
      {"too many occurrences", "exit 3\n", "too many occurrences"},
      {"unreadable", "exit 2\n", "unreadable"},
  };
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    IcalCalendarStore store({dir / "cal"}, dir.script("reader" + std::to_string(++n), c.reader));
    testing::internal::CaptureStderr();
    auto events = store.events(local(11, 0), local(28, 0));
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(events, std::vector<CalendarEvent>{});
    EXPECT_EQ(err, "brimlet: calendar file skipped (" + std::string(c.why) + "): " + file + "\n");
  }
}

// The reader is given its file, the range in nanoseconds and, of our
// environment, only the zone and the locale.
TEST(IcalCalendarStore, TheReaderGetsItsFileTheRangeAndTheZoneOnly) {
  test::Scratch dir;
  std::string file = dir.write("cal/a.ics", calendar(""));
  // Writes the number of arguments, each argument on its own line, then the environment, to a file
  // beside the calendar. Nothing goes to standard output, so the store gets an empty reply and
  // lists no event. env is called by its full path, which does not depend on a PATH being passed
  // on.
  std::string reader = dir.script("reader", "{ echo \"$#\"; printf '%s\\n' \"$@\"; /usr/bin/env; } > \"$1.seen\"\n");
  // Stays in force to the end of the test, so the range handed to the store and the one expected
  // below are worked out in the same zone.
  test::ScopedZone zone("America/Los_Angeles");
  ::setenv("BRIMLET_NOT_FOR_THE_READER", "1", 1);
  ::setenv("LC_TIME", "C.UTF-8", 1);
  IcalCalendarStore store({dir / "cal"}, reader);
  auto events = store.events(local(11, 0), local(28, 0));
  ::unsetenv("BRIMLET_NOT_FOR_THE_READER");
  ::unsetenv("LC_TIME");
  EXPECT_EQ(events, std::vector<CalendarEvent>{});
  std::ifstream in(file + ".seen");
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  auto nanoseconds = [](WallTime t) {
    return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count());
  };
  // The iterators below step four lines in, which would be undefined on a shorter list.
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 4),
            (std::vector<std::string>{"3", file, nanoseconds(local(11, 0)), nanoseconds(local(28, 0))}));
  // After the count, the path and the two moments, the remaining lines are the environment.
  std::vector<std::string> environment(lines.begin() + 4, lines.end());
  EXPECT_NE(std::find(environment.begin(), environment.end(), "TZ=America/Los_Angeles"), environment.end());
  EXPECT_NE(std::find(environment.begin(), environment.end(), "LC_TIME=C.UTF-8"), environment.end());
  for (auto& v : environment) {
    SCOPED_TRACE(v);
    // The shell adds its own working folder (PWD) and nothing else.
    bool kept = v.starts_with("TZ=") || v.starts_with("LANG=") || v.starts_with("LANGUAGE=") || v.starts_with("LC_") ||
                v.starts_with("PWD=");
    EXPECT_TRUE(kept);
  }
}

// The reader trusts nothing of its arguments: one file and two moments, or
// it reads nothing. A range past the dates we hold still finds the events
// inside them.
TEST(IcalCalendarStore, TheReaderChecksItsArguments) {
  test::Scratch dir;
  std::string file =
      dir.write("a.ics", calendar(event("SUMMARY:Réunion\r\nDTSTART:20261214T090000Z\r\nDTEND:20261214T100000Z\r\n")));
  const std::string from = "1796000000000000000", to = "1798000000000000000";  // 2026-12-01 to 2026-12-24, about
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    bool listed;  // Réunion written out
  };
  // The widest range is the smallest and largest signed 64-bit number, where converting or adding
  // could overflow. The number of twenty nines does not fit in 64 bits and is refused, not
  // clamped. Bad arguments and an unreadable file both end with status 2, which the store reports
  // as "unreadable".
  const Case cases[] = {
      {"all three", {file, from, to}, 0, true},
      {"the widest range", {file, "-9223372036854775808", "9223372036854775807"}, 0, true},
      {"no arguments", {}, 2, false},
      {"no range", {file}, 2, false},
      {"one more", {file, from, to, "x"}, 2, false},
      {"not a number", {file, "demain", to}, 2, false},
      {"a number and more", {file, from + "s", to}, 2, false},
      {"too large a number", {file, from, "99999999999999999999"}, 2, false},
      {"an empty moment", {file, "", to}, 2, false},
      {"no such file", {dir / "absent.ics", from, to}, 2, false},
      {"a folder", {dir.path().string(), from, to}, 2, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The program's own path comes first and is not one of the three arguments counted.
    std::vector<std::string> argv = {paths::kCalendarReader};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    test::PipedChild child = test::spawnPiped(argv);
    ASSERT_GT(child.pid, 0);
    ::close(child.to);
    std::string out;
    char buf[4096];
    // The output is read to its end before waitpid: a reader blocked on a full pipe would never
    // exit. A read of 0 is the end, and an interrupted one is tried again.
    for (ssize_t n; (n = ::read(child.from, buf, sizeof buf)) != 0;) {
      if (n < 0 && errno == EINTR) continue;
      ASSERT_GT(n, 0);
      out.append(buf, static_cast<std::size_t>(n));
    }
    ::close(child.from);
    int status = 0;
    ASSERT_EQ(::waitpid(child.pid, &status, 0), child.pid);
    // A reader killed by a signal has no exit status to compare, so it fails here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_EQ(out.find("Réunion") != std::string::npos, c.listed) << out.size() << " bytes";
  }
}

// Floating times and dates in the user's zone, zoned times in theirs, moved,
// excluded and cancelled occurrences, under two zones far from Paris.
TEST(IcalCalendarStore, PlacesEventsInTheLocalZone) {
  for (const char* zone : test::kZones) {
    // Set before the range and the cases are worked out, and inside the loop so that it ends
    // before the next zone begins.
    test::ScopedZone scoped(zone);
    for (auto& c : test::calendarCases()) {
      SCOPED_TRACE(std::string(zone) + ": " + c.name);
      test::Scratch dir;
      // The components of a case go into one file, so that those which belong together, such as a
      // series and its moved occurrence, are read together.
      std::string body;
      for (auto& comp : c.components) body += comp;
      dir.write("cal/a.ics", calendar(body));
      IcalCalendarStore store({dir / "cal"}, paths::kCalendarReader);
      auto events = store.events(test::rangeStart(), test::rangeEnd());
      ASSERT_TRUE(events.has_value());
      // at() throws when a case has no answer for this zone, so a zone added without its answers
      // fails instead of being passed over.
      EXPECT_EQ(test::listed(*events), c.expected.at(zone));
    }
  }
}

}  // namespace
}  // namespace brim
