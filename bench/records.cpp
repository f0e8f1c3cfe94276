/*
 * Builds the benchmark database as one string in memory, from a generator with a fixed seed. Each
 * record is drawn as a Person from the constant word lists, cut to the field widths, then written
 * out either as a quoted line or as a block of named fields. A single Random runs through the
 * whole file, so every record depends on the draws made before it. Adding, dropping or moving a
 * draw therefore changes the records that follow.
 */
#include "records.h"

#include <cstdint>
#include <string>

namespace vortim::bench {

namespace {

// No entry may spell kUniqueLastName or kAbsentLastName once a letter from A to Z is put behind
// it, or the one match and the sure miss would be lost.
constexpr const char* kLastNames[] = {
    "SMITH",    "JOHNSON",   "WILLIAMS",   "BROWN",     "JONES",    "GARCIA",   "MILLER",
    "DAVIS",    "RODRIGUEZ", "MARTINEZ",   "HERNANDEZ", "LOPEZ",    "GONZALEZ", "WILSON",
    "ANDERSON", "THOMAS",    "TAYLOR",     "MOORE",     "JACKSON",  "MARTIN",   "LEE",
    "PEREZ",    "THOMPSON",  "WHITE",      "HARRIS",    "SANCHEZ",  "CLARK",    "RAMIREZ",
    "LEWIS",    "ROBINSON",  "WALKER",     "YOUNG",     "ALLEN",    "KING",     "WRIGHT",
    "SCOTT",    "TORRES",    "NGUYEN",     "HILL",      "FLORES",   "GREEN",    "ADAMS",
    "NELSON",   "BAKER",     "HALL",       "RIVERA",    "CAMPBELL", "MITCHELL", "CARTER",
    "ROBERTS",  "GOMEZ",     "PHILLIPS",   "EVANS",     "TURNER",   "DIAZ",     "PARKER",
    "CRUZ",     "EDWARDS",   "COLLINS",    "REYES",     "STEWART",  "MORRIS",   "MORALES",
    "MURPHY",   "COOK",      "ROGERS",     "GUTIERREZ", "ORTIZ",    "MORGAN",   "COOPER",
    "PETERSON", "BAILEY",    "REED",       "KELLY",     "HOWARD",   "RAMOS",    "KIM",
    "COX",      "WARD",      "RICHARDSON", "WATSON",    "BROOKS",   "CHAVEZ",   "WOOD",
    "JAMES",    "BENNETT",   "GRAY",       "MENDOZA",   "RUIZ",     "HUGHES",   "PRICE",
    "ALVAREZ",  "CASTILLO",  "SANDERS",    "PATEL",     "MYERS",    "LONG",     "ROSS",
    "FOSTER",   "JIMENEZ",   "O'BRIEN",    "MCDONALD",  "VAN DYKE", "ST. JOHN", "DE LA CRUZ",
};
// Every entry must begin with a small letter, since person() makes some capitals by plain ASCII
// arithmetic.
constexpr const char* kFirstNames[] = {
    "bob",     "mary",   "james",   "patricia", "john",    "jennifer", "michael", "linda",
    "david",   "susan",  "william", "karen",    "richard", "nancy",    "joseph",  "lisa",
    "thomas",  "betty",  "charles", "sandra",   "maria",   "ashley",   "daniel",  "kimberly",
    "matthew", "donna",  "anthony", "emily",    "mark",    "michelle", "steven",  "carol",
    "paul",    "amanda", "andrew",  "melissa",  "joshua",  "deborah",  "kenneth", "jo ann",
};
// The entry with a comma makes a reader respect the quotes: splitting at bare commas would break
// that address in two.
constexpr const char* kStreets[] = {
    "Elm St",           "Main St",         "Oak Ave", "Maple Dr",     "Cedar Ln",
    "Pine St",          "Washington Blvd", "Lake Rd", "Hill St",      "Park Ave",
    "Sunset Blvd",      "Church St",       "Mill Rd", "Highland Ave", "Route 9, Apt 4",
    "Spring Garden St", "Broadway",        "1st Ave",
};
// Cities are at most ten characters in a record: longer ones are cut.
constexpr const char* kCities[] = {
    "Springfiel", "Chicago", "Houston", "Phoenix", "Dallas",  "San Jose", "Austin", "Columbus",
    "Denver",     "Boston",  "Seattle", "Detroit", "Memphis", "Portland", "Tulsa",  "Omaha",
};
constexpr const char* kStates[] = {"IL", "TX", "AZ", "CA", "OH", "CO", "MA", "WA",
                                   "MI", "TN", "OR", "OK", "NE", "NY", "FL", "GA"};
constexpr const char* kDepts[] = {"sales", "acctg", "shipping", "payroll", "it",
                                  "legal", "hr",    "research", "admin"};

template <typename T, std::size_t N>
constexpr std::size_t countOf(T (&)[N]) {
  return N;
}

// splitmix64: small, fast, and the same everywhere.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    // Unsigned arithmetic wraps around here by design, in the step as in the multiplications
    // below.
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1; n must not be zero.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  template <typename T, std::size_t N>
  const char* pick(T (&list)[N]) {
    // N comes from the array itself, so the index stays inside it. Lengthening a list alters the
    // picks made from it throughout the file.
    return list[below(N)];
  }

 private:
  std::uint64_t state_;
};

struct Person {
  std::string lastName, firstName, address, city, state, dept, ssn, phone;
  int hours = 0;
};

std::string digits(Random& random, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += static_cast<char>('0' + random.below(10));
  return text;
}

// Fields cut to their widths, as the program stores them.
Person person(Random& random, long index, long count) {
  Person p;
  // With a count of 1000 this is record 500; with a count of 1 it is record 0, so no file but an
  // empty one lacks the name. This branch draws nothing, so files of different counts agree only
  // up to the smaller one's middle.
  if (index == count / 2) {
    p.lastName = kUniqueLastName;
  } else {
    p.lastName = std::string(random.pick(kLastNames)) + static_cast<char>('A' + random.below(26));
    // Of 20 styles, 0 gives "smithb", 1 gives "Smithb" and the other 18 leave "SMITHB".
    std::size_t style = random.below(20);
    for (std::size_t i = 0; i < p.lastName.size(); ++i) {
      char& c = p.lastName[i];
      bool lower = style == 0 || (style == 1 && i > 0);
      if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
  }
  p.firstName = random.pick(kFirstNames);
  if (random.below(4) == 0) p.firstName[0] = static_cast<char>(p.firstName[0] - 'a' + 'A');
  p.address = std::to_string(1 + random.below(9999)) + " " + random.pick(kStreets);
  p.city = random.pick(kCities);
  p.state = random.pick(kStates);
  p.dept = random.pick(kDepts);
  p.ssn = digits(random, 3) + "-" + digits(random, 2) + "-" + digits(random, 4);
  p.phone = digits(random, 3) + "-" + digits(random, 3) + "-" + digits(random, 4);
  // One record in ten has zero hours, the others 10 to 60. The second draw happens only when the
  // first is not 0.
  p.hours = random.below(10) == 0 ? 0 : static_cast<int>(10 + random.below(51));
  auto cut = [](std::string& text, std::size_t width) {
    if (text.size() > width) text.resize(width);
  };
  cut(p.lastName, 15);
  cut(p.firstName, 15);
  cut(p.address, 30);
  cut(p.city, 10);
  cut(p.state, 2);
  // With the present lists only this cut shortens anything: "shipping" becomes "shippin" and
  // "research" becomes "researc".
  cut(p.dept, 7);
  cut(p.ssn, 12);
  cut(p.phone, 12);
  return p;
}

std::string recordLine(const Person& p) {
  std::string line;
  for (const std::string* text :
       {&p.lastName, &p.firstName, &p.address, &p.city, &p.state, &p.dept, &p.ssn}) {
    // Nothing is escaped, so no text may hold a double quote.
    line += '"' + *text + "\",";
  }
  // The hours are the one item without quotes.
  line += std::to_string(p.hours) + ",\"" + p.phone + "\"\r\n";
  return line;
}

std::string recRecord(const Person& p) {
  // The second line feed at the end makes the blank line that parts one record from the next.
  return "lastName: " + p.lastName + "\nfirstName: " + p.firstName + "\naddress: " + p.address +
         "\ncity: " + p.city + "\nstate: " + p.state + "\ndept: " + p.dept + "\nssn: " + p.ssn +
         "\nhoursWorked: " + std::to_string(p.hours) + "\nphone: " + p.phone + "\n\n";
}

}  // namespace

std::string databaseFile(long count, RecordFormat format) {
  Random random(20240607);
  std::string file;
  for (long i = 0; i < count; ++i) {
    Person p = person(random, i, count);
    // The format is looked at only after the person is drawn, so both formats hold the same people
    // in the same order.
    file += format == RecordFormat::Rec ? recRecord(p) : recordLine(p);
  }
  return file;
}

}  // namespace vortim::bench
