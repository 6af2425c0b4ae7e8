// run
// Messages and arguments that a declarative macro substitutes: the
// compiler hands them over wrapped in invisible groups.

macro_rules! error_type {
    ($name:ident, $message:literal $(, $arg:expr)*) => {
        #[derive(Debug, morvane::Error)]
        #[error($message $(, $arg)*)]
        pub struct $name(pub u8);
    };
}

macro_rules! relay {
    ($name:ident, $message:literal) => {
        error_type!($name, $message);
    };
}

error_type!(Plain, "plain");
error_type!(Field, "field {0}");
error_type!(Argument, "{} of {}", 7, u8::MAX);
relay!(Relayed, "relayed {0:?}");

fn main() {
    assert_eq!(Plain(1).to_string(), "plain");
    assert_eq!(Field(2).to_string(), "field 2");
    assert_eq!(Argument(3).to_string(), "7 of 255");
    assert_eq!(Relayed(4).to_string(), "relayed 4");
}
