// only-nightly
// rustc-env: RUSTC_BOOTSTRAP=1
// Where the compiler has the error-request API, `provide` is written even
// when the user's crate does not enable the feature: it compiles without
// the gate, and it is type-checked, so a `#[backtrace]` field that is not a
// backtrace is an error in the user's terms, not a missing feature.

#[derive(Debug, morvane::Error)]
#[error("traced")]
pub struct Traced {
    backtrace: std::backtrace::Backtrace,
}

#[derive(Debug, morvane::Error)]
#[error("wrong")]
pub struct Wrong {
    #[backtrace]
    trace: String,
}

fn main() {}
