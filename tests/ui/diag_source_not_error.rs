// Sources that are no errors: one E0599 each, at the attribute or field that
// made the field a source, whose note names the unmet `std::error::Error`
// bound of the field's type. (The method-lookup error itself cannot be
// reworded; for a type of the user's own crate rustc also lists the
// runtime's adapter trait among traits defining the method.)

#[derive(Debug)]
pub struct Local;

#[derive(Debug, morvane::Error)]
#[error("text")]
pub struct Text {
    #[source]
    pub cause: String,
}

#[derive(Debug, morvane::Error)]
pub enum Converted {
    #[error("number")]
    Number(#[from] i32),
    #[error("boxed")]
    Boxed {
        #[source]
        cause: Box<String>,
    },
}

#[derive(Debug, morvane::Error)]
#[error(transparent)]
pub struct Forward(pub Box<String>);

#[derive(Debug, morvane::Error)]
#[error("local")]
pub struct Mine(#[source] pub Local);
