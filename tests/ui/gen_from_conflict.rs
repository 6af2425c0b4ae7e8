// Conflicting `From` impls on generic items: each error stands at the
// `#[from]` whose conversion conflicts, the first impl at its own.
#[derive(Debug, morvane::Error)]
pub enum Wrapper<T: std::error::Error + 'static> {
    #[error("inner")]
    Inner(#[from] T),
    #[error("io")]
    Io(#[from] std::io::Error),
}

#[derive(Debug, morvane::Error)]
pub enum Either<A: std::error::Error + 'static, B: std::error::Error + 'static> {
    #[error("left")]
    Left(#[from] A),
    #[error("right")]
    Right(#[from] B),
}

fn main() {}
