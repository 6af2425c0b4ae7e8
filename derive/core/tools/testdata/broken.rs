// An item that does not parse: the parser's error, with its line.
#[derive(Debug, morvane::Error)]
#[error("x")]
struct Broken {
    a: u8,
    b
}

#[derive(Debug, morvane::Error)]
#[error("after")]
struct After;
