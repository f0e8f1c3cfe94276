"""Record lines for the end-to-end tests, spelled out by hand in the file's
format (seven quoted texts, the hours, the quoted phone, CR LF). The one set
for every Python test; tests/fakes/record_fixtures.h is its C++ twin."""


def record_line(last, first="First", address="12 Elm St", city="City", state="IL",
                dept="dept", ssn="123-45-6789", hours=40, phone="555-123-4567"):
    texts = [last, first, address, city, state, dept, ssn]
    return ("".join('"%s",' % t for t in texts) + '%d,"%s"\r\n' % (hours, phone)).encode("latin-1")
