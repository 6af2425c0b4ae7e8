#[derive(Debug, morvane::Error)]
#[error("fine")]
struct Fine;

#[derive(Debug, morvane::Error)]
union U {
    a: u8,
}

#[derive(Debug, morvane::Error)]
enum E {
    #[error("x", .0u8)]
    A(u8),
}
